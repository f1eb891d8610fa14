import QtQuick
import Tavrix.Screens

// Asked before a payment while a tunnel is up: close it first, or the payment
// may fail. "关闭VPN" closes the dialog and confirms; "取消" or a tap outside
// only closes it.
ModalDialog {
    id: dialog

    signal confirmed

    name: "disconnectFirst"
    anchors.centerIn: parent

    Item {
        implicitWidth: card.width
        implicitHeight: card.height

        PromptCard {
            id: card

            WarningBadge {
                anchors.horizontalCenter: parent.horizontalCenter
                look: WarningBadge.RedCircle
            }

            Text {
                objectName: "disconnectFirst.text"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.text
                font.pixelSize: Math.round(16 * dialog.dialogScale)
                lineHeight: 1.3
                text: "购买套餐先断开连接\n否则会导致支付失败"
            }

            Row {
                id: buttons

                readonly property real gap: 12 * dialog.dialogScale

                width: parent.width
                spacing: gap

                PromptButton {
                    objectName: "disconnectFirst.cancel"
                    width: (buttons.width - buttons.gap) * 3 / 8
                    label: "取消"
                    secondary: true
                    onTapped: dialog.close()
                }
                PromptButton {
                    objectName: "disconnectFirst.confirm"
                    width: (buttons.width - buttons.gap) * 5 / 8
                    label: "关闭VPN"
                    fontSize: 14
                    onTapped: {
                        dialog.close();
                        dialog.confirmed();
                    }
                }
            }
        }
    }
}
