import QtQuick
import Tavrix.Screens

// The bottom sheet after a timed-out attempt: switch to a better line or keep
// trying this one. Each button closes the sheet first.
ModalDialog {
    id: sheet

    signal switchTapped
    signal continueTapped

    name: "congestion"
    x: 0
    y: parent.height - height
    width: parent.width

    Rectangle {
        width: sheet.availableWidth
        implicitHeight: column.implicitHeight + 48 * sheet.dialogScale
        color: "white"
        radius: 16 * sheet.dialogScale

        // Square lower corners: only the top of the sheet is rounded.
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: "white"
        }

        Column {
            id: column

            x: 24 * sheet.dialogScale
            y: 24 * sheet.dialogScale
            width: parent.width - 48 * sheet.dialogScale
            spacing: 16 * sheet.dialogScale

            WarningBadge {
                anchors.horizontalCenter: parent.horizontalCenter
                look: WarningBadge.RedLine
            }

            Text {
                objectName: "congestion.title"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "线路拥挤"
                color: Theme.text
                font.pixelSize: Math.round(18 * sheet.dialogScale)
                font.bold: true
            }

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "当前线路拥挤，可能影响您的上网体验，已为您推荐更优线路"
                color: Theme.secondaryText
                font.pixelSize: Math.round(14 * sheet.dialogScale)
            }

            PromptButton {
                objectName: "congestion.switch"
                width: parent.width
                label: "切换至更优线路"
                onTapped: {
                    sheet.close();
                    sheet.switchTapped();
                }
            }

            PromptButton {
                objectName: "congestion.continue"
                width: parent.width
                label: "继续连接"
                secondary: true
                onTapped: {
                    sheet.close();
                    sheet.continueTapped();
                }
            }
        }
    }
}
