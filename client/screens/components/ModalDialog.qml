import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Tavrix.Screens

// A modal dialog or sheet over the whole window. One the navigator opened
// carries its view model (`vm`): it closes when the navigator closes it, and
// tells the view model when the user dismisses it. One a screen declares
// itself reports itself to the navigator by name while open, so `back` and
// the inspector see it, and closes on the back action unless `backCloses`
// is false.
Popup {
    id: dialog

    required property ScreenNavigator nav
    required property string name
    property DialogViewModel vm: null
    property bool backCloses: true
    readonly property real dialogScale: Ui.dialogScale(Window.width)

    parent: T.Overlay.overlay
    modal: true
    padding: 0
    background: null
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onOpened: if (!dialog.vm)
        dialog.nav.dialogOpened(dialog.name)
    onClosed: {
        if (dialog.vm) {
            dialog.vm.dismiss();
            dialog.nav.closed(dialog.vm);
        } else {
            dialog.nav.dialogClosed(dialog.name);
        }
    }

    Connections {
        target: dialog.nav

        function onDialogBackRequested(top: string) {
            if (!dialog.vm && top === dialog.name && dialog.opened && dialog.backCloses)
                dialog.close();
        }

        function onDialogCloseRequested(viewModel: QtObject) {
            if (dialog.vm && viewModel === dialog.vm)
                dialog.close();
        }
    }
}
