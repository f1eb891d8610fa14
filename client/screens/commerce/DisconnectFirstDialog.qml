import QtQuick
import Tavrix.Screens

// Asked before a payment while a tunnel is up: close it first, or the payment
// may fail. "关闭VPN" answers yes; "取消" or a tap outside answers no.
Item {
    id: dialog

    required property ConfirmRequest vm
    // The scale these prompts have always been drawn at: the one a dialog
    // frame sees, which has no window width of its own (the smallest).
    readonly property real dialogScale: Ui.dialogScale(0)

    signal closeRequested

    implicitWidth: card.width
    implicitHeight: card.height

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
                    onTapped: {
                        dialog.vm.answer(false);
                        dialog.closeRequested();
                    }
                }
                PillButton {
                    objectName: "disconnectFirst.confirm"
                    unit: prompt.dialogScale
                    wraps: true
                    width: (prompt.width - prompt.buttonGap) * 5 / 8
                    label: "关闭VPN"
                    fontSize: Theme.fontBody
                    onTapped: {
                        dialog.vm.answer(true);
                        dialog.closeRequested();
                    }
                }
            }
        }
    }
}
