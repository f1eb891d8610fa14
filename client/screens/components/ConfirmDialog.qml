import QtQuick
import Tavrix.Screens

// A yes/no prompt: title, text, "取消" as a text button and the confirming
// button (red for an irreversible step). Closing it any other way is a no.
PromptCard {
    id: dialog

    required property ConfirmRequest vm

    signal closeRequested

    Component.onDestruction: if (vm) vm.answer(false)

    Text {
        objectName: "confirm.title"
        width: parent.width
        text: dialog.vm ? dialog.vm.title : ""
        color: Theme.text
        font.pixelSize: Theme.fontTitle * dialog.dialogScale
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
    }
    Text {
        objectName: "confirm.text"
        width: parent.width
        text: dialog.vm ? dialog.vm.text : ""
        color: Theme.secondaryText
        font.pixelSize: Theme.fontLabel * dialog.dialogScale
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    Row {
        anchors.right: parent.right
        spacing: 12 * dialog.dialogScale

        TextButton {
            objectName: "confirm.cancel"
            anchors.verticalCenter: parent.verticalCenter
            text: "取消"
            onTapped: {
                if (dialog.vm)
                    dialog.vm.answer(false);
                dialog.closeRequested();
            }
        }
        PillButton {
            objectName: "confirm.ok"
            unit: dialog.dialogScale
            wraps: true
            width: 110 * dialog.dialogScale
            label: dialog.vm ? dialog.vm.confirmLabel : ""
            variant: dialog.vm && dialog.vm.danger ? PillButton.Danger : PillButton.Primary
            onTapped: {
                if (dialog.vm)
                    dialog.vm.answer(true);
                dialog.closeRequested();
            }
        }
    }
}
