import QtQuick
import Tavrix.Screens

// Asked before a payment while a tunnel is up: close it first, or the payment
// may fail. "关闭VPN" closes the dialog and confirms; "取消" or a tap outside
// only closes it.
Rectangle {
    id: dialog

    signal confirmed
    signal closed

    objectName: "disconnectFirst"
    anchors.fill: parent
    color: "#80000000"

    TapHandler {
        onTapped: dialog.closed()
    }

    PromptCard {
        id: card

        TapHandler {
            // taps on the card stay on the card
        }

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
            font.pixelSize: Math.round(16 * card.dialogScale)
            lineHeight: 1.3
            text: "购买套餐先断开连接\n否则会导致支付失败"
        }

        Row {
            id: buttons

            readonly property real gap: 12 * card.dialogScale

            width: parent.width
            spacing: gap

            PromptButton {
                objectName: "disconnectFirst.cancel"
                width: (buttons.width - buttons.gap) * 3 / 8
                label: "取消"
                secondary: true
                onTapped: dialog.closed()
            }
            PromptButton {
                objectName: "disconnectFirst.confirm"
                width: (buttons.width - buttons.gap) * 5 / 8
                label: "关闭VPN"
                fontSize: 14
                onTapped: {
                    dialog.confirmed();
                    dialog.closed();
                }
            }
        }
    }
}
