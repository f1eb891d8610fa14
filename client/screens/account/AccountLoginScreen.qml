import QtQuick
import Tavrix.Screens

// "登录 / 注册": sign in with a user name, mobile number or e-mail address
// and the password.
Item {
    id: screen

    required property SignInViewModel vm

    // The back arrow.
    signal closeRequested

    objectName: "accountLogin"

    Binding {
        screen.vm.account: accountBox.text
        screen.vm.password: passwordBox.text
    }

    FormPage {
        width: Ui.canvasWidth
        height: Ui.canvasHeight
        objectPrefix: "accountLogin"
        title: "登录 / 注册"
        onCloseRequested: screen.closeRequested()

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
                hidden: screen.vm.passwordHidden
                field.rightPadding: 36

                Image {
                    objectName: "accountLogin.eye"
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    source: screen.vm.passwordHidden ? "icons/eye_off.svg" : "icons/eye_open.svg"
                    sourceSize.width: 66
                    sourceSize.height: 66

                    TapHandler {
                        onTapped: screen.vm.toggleEye()
                    }
                }
            }
            PillButton {
                width: parent.width
                objectName: "accountLogin.submit"
                label: "登录"
                onTapped: screen.vm.signInTapped()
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
                        onTapped: screen.vm.codeLoginTapped()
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
                        onTapped: screen.vm.registerTapped()
                    }
                }
            }
        }
    }
}
