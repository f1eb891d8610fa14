import QtQuick
import Tavrix.Screens

// The bottom sheet after a timed-out attempt: switch to a better line or keep
// trying this one. Each button closes the sheet first.
Item {
    id: sheet

    required property CongestionPromptViewModel vm
    // The scale these prompts have always been drawn at: the one a dialog
    // frame sees, which has no window width of its own (the smallest).
    readonly property real dialogScale: Ui.dialogScale(0)

    signal closeRequested

    implicitHeight: body.implicitHeight

    Rectangle {
        id: body

        width: sheet.width
        implicitHeight: column.implicitHeight + 48 * sheet.dialogScale
        color: "white"
        radius: Theme.radiusLarge * sheet.dialogScale

        // Square lower corners: only the top of the sheet is rounded.
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: "white"
        }

        WarningPrompt {
            id: column

            x: 24 * sheet.dialogScale
            y: 24 * sheet.dialogScale
            width: parent.width - 48 * sheet.dialogScale
            look: WarningBadge.RedLine
            objectPrefix: "congestion"
            textScale: sheet.dialogScale
            spacing: 16 * sheet.dialogScale
            title: "线路拥挤"
            text: "当前线路拥挤，可能影响您的上网体验，已为您推荐更优线路"
            textColor: Theme.secondaryText
            textSize: Theme.fontBody
            stacked: true

            PillButton {
                objectName: "congestion.switch"
                unit: column.dialogScale
                wraps: true
                width: parent.width
                label: "切换至更优线路"
                onTapped: {
                    sheet.closeRequested();
                    sheet.vm.switchTapped();
                }
            }

            PillButton {
                objectName: "congestion.continue"
                unit: column.dialogScale
                wraps: true
                width: parent.width
                label: "继续连接"
                variant: PillButton.Secondary
                onTapped: {
                    sheet.closeRequested();
                    sheet.vm.continueTapped();
                }
            }
        }
    }
}
