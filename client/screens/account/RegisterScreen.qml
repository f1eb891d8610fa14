import QtQuick
import Tavrix.Screens

// "注册账号": a new e-mail account, then signed in.
Item {
    id: screen

    required property RegisterViewModel vm

    // The back arrow.
    signal closeRequested

    objectName: "register"

    Binding {
        screen.vm.email: emailBox.text
        screen.vm.password: passwordBox.text
        screen.vm.confirmation: confirmBox.text
        screen.vm.inviteCode: inviteBox.text
    }

    FormPage {
        width: Ui.canvasWidth
        height: Ui.canvasHeight
        objectPrefix: "register"
        title: "注册账号"
        onCloseRequested: screen.closeRequested()

        Column {
            width: parent.width
            spacing: 6

            Text {
                text: "创建新账号"
                color: Theme.text
                font.pixelSize: Theme.fontTitle
                font.bold: true
            }
            Text {
                text: "注册后可保护您的套餐与账号数据"
                color: Theme.secondaryText
                font.pixelSize: Theme.fontSmall
            }
        }

        FormCard {
            InputBox {
                id: emailBox

                objectName: "register.email"
                hint: "邮箱地址"
            }
            InputBox {
                id: passwordBox

                objectName: "register.password"
                hint: "密码"
                hidden: true
            }
            InputBox {
                id: confirmBox

                objectName: "register.confirm"
                hint: "确认密码"
                hidden: true
            }
            InputBox {
                id: inviteBox

                objectName: "register.invite"
                hint: "邀请码（选填）"
            }
            PillButton {
                width: parent.width
                objectName: "register.submit"
                label: "注册"
                onTapped: screen.vm.registerTapped()
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4

                Text {
                    text: "已有账号？"
                    color: Theme.secondaryText
                    font.pixelSize: Theme.fontBody
                }
                Text {
                    objectName: "register.login"
                    text: "已注册账号登录"
                    color: Theme.green
                    font.pixelSize: Theme.fontBody

                    TapHandler {
                        onTapped: screen.vm.accountLoginTapped()
                    }
                }
            }
            Text {
                objectName: "register.guest"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "游客模式登录"
                color: Theme.green
                font.pixelSize: Theme.fontBody

                TapHandler {
                    onTapped: screen.vm.guestTapped()
                }
            }
        }
    }
}
