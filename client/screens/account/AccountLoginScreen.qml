import QtQuick
import Tavrix.Screens

// "登录 / 注册": sign in with a user name, mobile number or e-mail address
// and the password.
ScreenPage {
    id: screen

    objectName: "accountLogin"

    SignInViewModel {
        id: vm

        session: screen.models.session
        account: accountBox.text
        password: passwordBox.text
        onToast: text => screen.models.toasts.show(text)
        onFinished: screen.models.nav.popToRoot()
    }

    FormPage {
        width: Ui.canvasWidth
        height: Ui.canvasHeight
        objectPrefix: "accountLogin"
        title: "登录 / 注册"
        onCloseRequested: screen.goBackLater()

        FormCard {
            Text {
                text: "登录已有账号"
                color: Theme.text
                font.pixelSize: Theme.fontButton
                font.bold: true
            }
            InputBox {
                id: accountBox

                objectName: "accountLogin.account"
                hint: "用户名 / 手机号 / 邮箱"
            }
            InputBox {
                id: passwordBox

                objectName: "accountLogin.password"
                hint: "密码"
                hidden: vm.passwordHidden
                field.rightPadding: 36

                Image {
                    objectName: "accountLogin.eye"
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    source: vm.passwordHidden ? "icons/eye_off.svg" : "icons/eye_open.svg"
                    sourceSize.width: 66
                    sourceSize.height: 66

                    TapHandler {
                        onTapped: vm.toggleEye()
                    }
                }
            }
            PillButton {
                width: parent.width
                objectName: "accountLogin.submit"
                label: "登录"
                onTapped: vm.signInTapped()
            }
            Item {
                width: parent.width
                height: 24

                Text {
                    objectName: "accountLogin.forgot"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "忘记密码？"
                    color: Theme.secondaryText
                    font.pixelSize: Theme.fontBody

                    TapHandler {
                        onTapped: screen.models.nav.push("account/CodeLoginScreen", {})
                    }
                }
                Text {
                    objectName: "accountLogin.register"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "注册新账号"
                    color: Theme.green
                    font.pixelSize: Theme.fontBody

                    TapHandler {
                        onTapped: screen.models.nav.push("account/RegisterScreen", {})
                    }
                }
            }
        }
    }
}
