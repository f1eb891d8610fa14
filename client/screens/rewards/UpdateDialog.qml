import QtQuick
import Tavrix.Screens

// The update prompt: "稍后" only when the update is not forced, "更新" only
// with a download address, "关闭" when a forced update has neither.
PromptCard {
    id: dialog

    required property UpdateDialogViewModel vm

    signal closeRequested

    Text {
        objectName: "update.title"
        width: parent.width
        text: dialog.vm.title
        color: Theme.text
        font.pixelSize: Theme.fontTitle * dialog.dialogScale
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
    }
    Text {
        objectName: "update.text"
        width: parent.width
        text: dialog.vm.text
        color: Theme.secondaryText
        font.pixelSize: Theme.fontLabel * dialog.dialogScale
        horizontalAlignment: Text.AlignHCenter
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12 * dialog.dialogScale

        TextButton {
            objectName: "update.later"
            anchors.verticalCenter: parent.verticalCenter
            visible: dialog.vm.showLater
            text: "稍后"
            onTapped: dialog.vm.laterTapped()
        }
        PillButton {
            objectName: "update.update"
            unit: dialog.dialogScale
            wraps: true
            visible: dialog.vm.showUpdate
            width: 120 * dialog.dialogScale
            label: "更新"
            onTapped: dialog.vm.updateTapped()
        }
        PillButton {
            objectName: "update.close"
            unit: dialog.dialogScale
            wraps: true
            visible: dialog.vm.showClose
            width: 120 * dialog.dialogScale
            label: "关闭"
            variant: PillButton.Secondary
            onTapped: dialog.vm.closeTapped()
        }
    }
}
