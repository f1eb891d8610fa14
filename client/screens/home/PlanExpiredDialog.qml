import QtQuick
import Tavrix.Screens

// No valid plan: a centred card offering to buy one.
Item {
    id: dialog

    required property PlanExpiredViewModel vm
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
                objectPrefix: "planExpired"
                textScale: dialog.dialogScale
                text: "当前使用时效已过期，请立即购买。"

                PillButton {
                    objectName: "planExpired.cancel"
                    unit: prompt.dialogScale
                    wraps: true
                    width: (prompt.width - prompt.buttonGap) / 2
                    label: "取消"
                    variant: PillButton.Secondary
                    onTapped: dialog.closeRequested()
                }

                PillButton {
                    objectName: "planExpired.buy"
                    unit: prompt.dialogScale
                    wraps: true
                    width: (prompt.width - prompt.buttonGap) / 2
                    label: "购买"
                    onTapped: {
                        dialog.closeRequested();
                        dialog.vm.buyTapped();
                    }
                }
            }
        }
    }
}
