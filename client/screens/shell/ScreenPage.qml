import QtQuick
import Tavrix.Screens

// A page on the page stack: white over the whole window, the screen's file
// on the design canvas with its view model as `vm`. The view model lives as
// long as the page; a page that emits closeRequested (its back arrow) is
// closed through the navigator.
Rectangle {
    id: page

    required property ScreenNavigator nav
    required property url file
    required property QtObject vm

    color: "white"

    DesignCanvas {
        Loader {
            id: loader

            width: Ui.canvasWidth
            height: Ui.canvasHeight
            Component.onCompleted: setSource(page.file, {
                "vm": page.vm
            })
            onLoaded: page.nav.shown(page.vm, page)
            onStatusChanged: if (status === Loader.Error)
                page.nav.shown(page.vm, null)
        }
    }

    Connections {
        target: loader.item
        ignoreUnknownSignals: true

        // After the handler that asked has returned: the item that sent it
        // goes with the page.
        function onCloseRequested() {
            closeTimer.start();
        }
    }

    Timer {
        id: closeTimer

        interval: 0
        onTriggered: page.close()
    }

    function close() {
        if (page.vm)
            page.nav.close(page.vm);
    }
}
