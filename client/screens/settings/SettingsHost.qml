pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Tavrix.Screens

// Serves the settings and rewards view models' navigation: their pages go
// on the page stack (through VmPage), their dialogs and confirmations open
// here over everything.
Item {
    id: host

    required property ScreenModels models

    // Dialogs that may not be dismissed say so with `dismissible: false`.
    function dismissible(item: var): bool {
        return item.dismissible !== false;
    }

    Component {
        id: dialogComponent

        ModalDialog {
            id: dialog

            property QtObject vm
            property string file
            property bool dismissible: loader.item ? host.dismissible(loader.item) : true

            nav: host.models.nav
            anchors.centerIn: parent
            backCloses: dismissible
            closePolicy: dismissible ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose

            // The popup takes the size of its only child.
            Loader {
                id: loader

                Component.onCompleted: {
                    const key = dialog.file === "components/ConfirmDialog" ? "request" : "vm";
                    let properties = {};
                    properties[key] = dialog.vm;
                    setSource(Qt.resolvedUrl("../" + dialog.file + ".qml"), properties);
                }
            }

            Connections {
                target: loader.item
                ignoreUnknownSignals: true

                function onCloseRequested() {
                    dialog.close();
                }
            }

            Connections {
                target: host.models.pageRequests

                function onCloseRequested(viewModel: QtObject) {
                    if (viewModel === dialog.vm)
                        dialog.close();
                }
            }

            onClosed: {
                const request = dialog.vm as ConfirmRequest;
                if (request)
                    request.answer(false);
                const signIn = dialog.vm as DailySignInViewModel;
                if (signIn)
                    signIn.dismissed();
                Qt.callLater(dialog.destroy);
            }
        }
    }

    function openDialog(file: string, viewModel: QtObject) {
        const dialog = dialogComponent.createObject(host, {
            "vm": viewModel,
            "file": file,
            "name": file.substring(file.lastIndexOf("/") + 1)
        });
        if (file !== "components/ConfirmDialog")
            host.models.pageRequests.adopt(viewModel, dialog);
        (dialog as Popup).open();
    }

    Connections {
        target: host.models.pageRequests

        function onPageRequested(page: string, viewModel: QtObject) {
            host.models.nav.push(page, {
                "page": page,
                "vm": viewModel
            });
        }

        function onDialogRequested(dialog: string, viewModel: QtObject) {
            host.openDialog(dialog, viewModel);
        }

        function onConfirmRequested(request: ConfirmRequest) {
            host.openDialog("components/ConfirmDialog", request);
        }

        function onCloseToRootRequested() {
            host.models.nav.popToRoot();
        }

        function onSignInRequested() {
            host.models.nav.push("account/SignInChooserScreen", {});
        }

        function onPurchaseTabRequested() {
            host.models.shell.selectTab(ShellViewModel.Purchase);
        }
    }
}
