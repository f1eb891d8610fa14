import QtQuick
import Tavrix.Screens

// "找回密码": sign in with a code sent to a mobile number or e-mail address;
// a new password can then be set in the account settings.
Item {
    id: screen

    required property RecoverPasswordViewModel vm

    // The back arrow.
    signal closeRequested

    objectName: "codeLogin"

    Binding {
        screen.vm.account: accountBox.text
        screen.vm.code: codeBox.text
    }

    FormPage {
        width: Ui.canvasWidth
        height: Ui.canvasHeight
        objectPrefix: "codeLogin"
        title: "找回密码"
        onCloseRequested: screen.closeRequested()

        FormCard {
            InputBox {
                id: accountBox

                objectName: "codeLogin.account"
                hint: "手机号 / 邮箱"
            }
            Row {
                width: parent.width
                spacing: 10

                InputBox {
                    id: codeBox

                    objectName: "codeLogin.code"
                    width: parent.width - sendButton.width - parent.spacing
                    hint: "验证码"
                    numeric: true
                }
                PillButton {
                    id: sendButton

                    objectName: "codeLogin.send"
                    implicitWidth: 104
                    cornerRadius: Theme.radiusField
                    fontSize: Theme.fontBody
                    label: screen.vm.sendLabel
                    active: screen.vm.sendEnabled
                    onTapped: screen.vm.sendTapped()
                }
            }
            PillButton {
                width: parent.width
                objectName: "codeLogin.submit"
                label: "完成验证"
                onTapped: screen.vm.verifyTapped()
            }
        }
    }
}
