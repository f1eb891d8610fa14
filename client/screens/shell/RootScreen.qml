import QtQuick
import QtQuick.Controls.Basic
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
    readonly property bool dialogOpen: models.nav.pages.length > models.nav.pageDepth

    DesignCanvas {
        enabled: root.models.nav.pageDepth === 0 && !root.dialogOpen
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

    // The page of each tab, and what it is given besides the models.
    readonly property var tabPages: [
        {
            "url": Qt.resolvedUrl("../home/HomeScreen.qml"),
            "properties": {}
        },
        {
            "url": Qt.resolvedUrl("../commerce/PurchaseScreen.qml"),
            "properties": {}
        },
        {
            "url": Qt.resolvedUrl("PlaceholderPage.qml"),
            "properties": {
                "title": "设置"
            }
        }
    ]

    // The settings tab takes its own view model rather than the models.
    function tabSource(tab: int): var {
        if (tab === 2 && models.settings)
            return {
                "url": Qt.resolvedUrl("../settings/SettingsScreen.qml"),
                "properties": {
                    "vm": models.settings
                }
            };
        const page = tabPages[tab];
        return {
            "url": page.url,
            "properties": Object.assign({
                "models": models
            }, page.properties)
        };
    }

    function showTab() {
        const page = tabSource(models.shell.tab);
        tabPage.setSource(page.url, page.properties);
    }

    Component.onCompleted: showTab()

    Connections {
        target: root.models.shell

        function onTabChanged() {
            root.showTab();
        }
    }

    StackView {
        id: stack

        enabled: !root.dialogOpen
        anchors.fill: parent
        visible: depth > 0
        pushEnter: null
        pushExit: null
        popEnter: null
        popExit: null
    }

    SettingsHost {
        anchors.fill: parent
        models: root.models
    }

    Connections {
        target: root.models.nav

        function onPushRequested(name: string, args: var) {
            stack.push(Pages.url(name), {
                "models": root.models,
                "args": args
            });
        }

        function onPopRequested(remainingPages: int) {
            if (remainingPages === 0)
                stack.clear();
            else
                stack.pop(stack.get(remainingPages - 1));
        }

        function onPageBackRequested() {
            const page = stack.currentItem as ScreenPage;
            if (page)
                page.goBack();
        }
    }
}
