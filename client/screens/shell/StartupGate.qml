import QtQuick
import QtQuick.Controls.Basic
import Tavrix.Screens

// The window's content: a spinner page until the agreement has been accepted
// (asked on the first start), then the root screen; transient messages over
// everything.
Rectangle {
    id: gate

    required property ScreenModels models

    color: "white"

    BusyIndicator {
        objectName: "startup.spinner"
        anchors.centerIn: parent
        visible: !gate.models.shell.ready
        running: visible
    }

    Loader {
        anchors.fill: parent
        active: gate.models.shell.ready
        sourceComponent: RootScreen {
            models: gate.models
        }
    }

    AgreementDialog {
        id: agreement

        nav: gate.models.nav
        shell: gate.models.shell
    }

    ToastBar {
        toasts: gate.models.toasts
    }

    Connections {
        target: gate.models.shell

        function onAgreementRequested() {
            agreement.open();
        }
    }

    // The flag is read after the first frame is on screen.
    Timer {
        interval: 0
        running: true
        onTriggered: gate.models.shell.gateShown()
    }
}
