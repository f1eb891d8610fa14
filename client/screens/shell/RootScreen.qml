import QtQuick
import Tavrix.Screens

// The three tab pages over the bottom bar on the design canvas, and the page
// stack above them.
Rectangle {
    id: root

    required property ScreenModels models

    color: "white"

    // Only the top layer takes input: tap handlers see a press through the
    // items and popups above them, so a tap on a page or a dialog's button
    // would also reach the tab or page beneath it.
    DesignCanvas {
        enabled: root.models.nav.pageDepth === 0 && !root.models.nav.dialogOpen
        Loader {
            id: tabPage

            width: Ui.canvasWidth
            height: Ui.canvasHeight - navBar.height
        }

        BottomNavBar {
            id: navBar

            y: Ui.canvasHeight - height
            width: Ui.canvasWidth
            shell: root.models.shell
        }
    }

    // The page of each tab and what it is given: the home screen takes the
    // models, the other tabs their view model.
    function tabSource(tab: int): var {
        if (tab === 1)
            return {
                "url": Qt.resolvedUrl("../commerce/PurchaseScreen.qml"),
                "properties": {
                    "vm": models.purchase
                }
            };
        if (tab === 2)
            return {
                "url": Qt.resolvedUrl("../settings/SettingsScreen.qml"),
                "properties": {
                    "vm": models.settings
                }
            };
        return {
            "url": Qt.resolvedUrl("../home/HomeScreen.qml"),
            "properties": {
                "models": models
            }
        };
    }

    function showTab() {
        const page = tabSource(models.shell.tab);
        tabPage.setSource(page.url, page.properties);
    }

    Component.onCompleted: {
        showTab();
        loadPageLayer();
    }

    Connections {
        target: root.models.shell

        function onTabChanged() {
            root.showTab();
        }
    }

    // The page stack and the dialogs' host stand on QtQuick.Controls: they
    // load when the first page or dialog is asked for (the navigator holds it
    // until then), so the home screen alone never loads Controls.
    Loader {
        id: pageLayer

        anchors.fill: parent
        asynchronous: true
    }

    readonly property bool pageLayerWanted: root.models.nav.holding

    function loadPageLayer() {
        if (root.pageLayerWanted && pageLayer.status === Loader.Null)
            pageLayer.setSource(Qt.resolvedUrl("PageLayer.qml"), {
                "nav": root.models.nav
            });
    }

    onPageLayerWantedChanged: loadPageLayer()
}
