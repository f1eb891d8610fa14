import QtQuick
import Tavrix.Screens

// A full page on the page stack: white, over the whole window, its content
// on the design canvas. Back pops it unless the page handles back itself
// (`handlesBack`, then `backRequested` runs).
Rectangle {
    id: page

    required property ScreenModels models
    property var args: ({})
    property bool handlesBack: false
    default property alias content: canvas.content

    signal backRequested

    function goBack() {
        if (handlesBack)
            backRequested();
        else
            models.nav.pop();
    }

    // Goes back once the signal handler that asked for it has returned, so
    // the item that sent it is not destroyed under it.
    function goBackLater() {
        backTimer.start();
    }

    readonly property Timer backTimer: Timer {
        interval: 0
        onTriggered: page.goBack()
    }

    color: "white"

    DesignCanvas {
        id: canvas
    }
}
