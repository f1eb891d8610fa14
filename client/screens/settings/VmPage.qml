import QtQuick
import Tavrix.Screens

// A settings or rewards page on the page stack: loads the page file named in
// args.page ("rewards/OrdersScreen") with its view model (args.vm), keeps
// the view model as long as the page, and pops when the page or its view
// model asks to close.
ScreenPage {
    id: page

    Loader {
        id: loader

        width: Ui.canvasWidth
        height: Ui.canvasHeight
        Component.onCompleted: setSource(Qt.resolvedUrl("../" + page.args.page + ".qml"), {
                "vm": page.args.vm
            })
        onLoaded: page.models.pageRequests.adopt(page.args.vm, page)
        onStatusChanged: if (status === Loader.Error)
            page.models.pageRequests.adopt(page.args.vm, null)
    }

    Connections {
        target: loader.item
        ignoreUnknownSignals: true

        function onCloseRequested() {
            page.goBackLater();
        }
    }

    Connections {
        target: page.models.pageRequests

        function onCloseRequested(viewModel: QtObject) {
            if (viewModel === page.args.vm)
                Qt.callLater(page.goBack);
        }
    }
}
