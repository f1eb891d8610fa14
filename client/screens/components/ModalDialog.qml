import QtQuick
import QtQuick.Controls.Basic
import Tavrix.Screens

// A modal dialog or sheet over the whole window. It reports itself to the
// page stack while open (so `back` and the inspector see it) and closes on
// the stack's back action unless `backCloses` is false.
Popup {
    id: dialog

    required property Navigator nav
    required property string name
    property bool backCloses: true
    readonly property real dialogScale: Ui.dialogScale(Window.width)

    parent: Overlay.overlay
    modal: true
    padding: 0
    background: null
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Overlay.modal: Rectangle {
        color: "#80000000"
    }

    onOpened: dialog.nav.dialogOpened(dialog.name)
    onClosed: dialog.nav.dialogClosed(dialog.name)

    Connections {
        target: dialog.nav

        function onDialogBackRequested(top: string) {
            if (top === dialog.name && dialog.opened && dialog.backCloses)
                dialog.close();
        }
    }
}
