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

            WarningPrompt {
                id: prompt

                width: parent.width
                objectPrefix: "disconnectFirst"
                textScale: dialog.dialogScale
                text: "购买套餐先断开连接\n否则会导致支付失败"
                textLineHeight: 1.3

                PillButton {
                    objectName: "disconnectFirst.cancel"
                    unit: prompt.dialogScale
                    wraps: true
                    width: (prompt.width - prompt.buttonGap) * 3 / 8
                    label: "取消"
                    variant: PillButton.Secondary
                    onTapped: dialog.close()
                }
                PillButton {
                    objectName: "disconnectFirst.confirm"
                    unit: prompt.dialogScale
                    wraps: true
                    width: (prompt.width - prompt.buttonGap) * 5 / 8
                    label: "关闭VPN"
                    fontSize: Theme.fontBody
                    onTapped: {
                        dialog.close();
                        dialog.confirmed();
                    }
                }
            }
        }
    }
}
