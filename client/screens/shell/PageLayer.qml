pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Tavrix.Screens

// Over the tabs: the pages and dialogs the navigator holds. Pages go on the
// stack, dialogs open over everything; each shows its screen's file with its
// view model.
Item {
    id: layer

    required property ScreenNavigator nav

    StackView {
        id: stack

        enabled: !layer.nav.dialogOpen
        anchors.fill: parent
        visible: depth > 0
        pushEnter: null
        pushExit: null
        popEnter: null
        popExit: null
    }

    Component {
        id: pageComponent

        ScreenPage {}
    }

    Component {
        id: dialogComponent

        ModalDialog {
            id: dialog

            required property url file
            // Along the bottom of the window, its whole width.
            required property bool sheet

            nav: layer.nav
            anchors.centerIn: sheet ? undefined : parent
            x: 0
            y: sheet ? parent.height - height : 0
            backCloses: vm ? vm.dismissible : true
            closePolicy: backCloses ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose
            onClosed: Qt.callLater(dialog.destroy)

            // A dialog takes the size of its only child; a sheet gives it
            // its width (a dialog's file keeps its own).
            Binding {
                dialog.width: dialog.parent.width
                loader.width: dialog.availableWidth
                when: dialog.sheet
            }

            Loader {
                id: loader

                Component.onCompleted: setSource(dialog.file, {
                    "vm": dialog.vm
                })
                onLoaded: dialog.nav.shown(dialog.vm, dialog)
                onStatusChanged: if (status === Loader.Error)
                    dialog.nav.shown(dialog.vm, null)
            }

            Connections {
                target: loader.item
                ignoreUnknownSignals: true

                function onCloseRequested() {
                    dialog.close();
                }
            }
        }
    }

    Connections {
        target: layer.nav

        function onPageRequested(file: url, viewModel: QtObject) {
            stack.push(pageComponent, {
                "nav": layer.nav,
                "file": file,
                "vm": viewModel
            });
        }

        function onPopRequested(remainingPages: int) {
            if (remainingPages === 0)
                stack.clear();
            else
                stack.pop(stack.get(remainingPages - 1));
        }

        function onDialogRequested(file: url, name: string, viewModel: QtObject, sheet: bool) {
            const dialog = dialogComponent.createObject(layer, {
                "file": file,
                "name": name,
                "vm": viewModel,
                "sheet": sheet
            });
            (dialog as Popup).open();
        }
    }
}
