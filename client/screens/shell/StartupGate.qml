import QtQuick
import Tavrix.Screens

// The window's content: a spinner page until the agreement has been accepted
// (asked on the first start), then the root screen; transient messages over
// everything.
Rectangle {
    id: gate

    required property ScreenModels models

    color: "white"

    Spinner {
        objectName: "startup.spinner"
        anchors.centerIn: parent
        visible: !gate.models.shell.ready
    }

    Loader {
        id: rootLoader

        anchors.fill: parent
    }

    function enterWhenReady() {
        if (gate.models.shell.ready && rootLoader.status === Loader.Null)
            rootLoader.setSource(Qt.resolvedUrl("RootScreen.qml"), {
                "models": gate.models
            });
    }

    Component.onCompleted: enterWhenReady()

    // Made only on the first start, when it is asked for.
    Loader {
        id: agreement

        anchors.fill: parent
    }

    ToastBar {
        toasts: gate.models.toasts
    }

    Connections {
        target: gate.models.shell

        function onAgreementRequested() {
            agreement.setSource(Qt.resolvedUrl("AgreementDialog.qml"), {
                "nav": gate.models.nav,
                "vm": gate.models.shell,
                "parent": gate,
                "visible": true
            });
        }

        function onReadyChanged() {
            gate.enterWhenReady();
        }
    }

    // The flag is read after the first frame is on screen.
    Timer {
        interval: 0
        running: true
        onTriggered: gate.models.shell.gateShown()
    }
}
