import QtQuick
import QtQuick.Controls.Basic
import Tavrix.Screens

// The three tab pages over the bottom bar on the design canvas, and the page
// stack above them.
Rectangle {
    id: root

    required property ScreenModels models

    color: "white"

    DesignCanvas {
        Loader {
            width: Ui.canvasWidth
            height: Ui.canvasHeight - navBar.height
            sourceComponent: [homeTab, purchaseTab, settingsTab][root.models.shell.tab]
        }

        BottomNavBar {
            id: navBar

            y: Ui.canvasHeight - height
            width: Ui.canvasWidth
            shell: root.models.shell
        }
    }

    Component {
        id: homeTab

        HomeScreen {
            models: root.models
        }
    }

    Component {
        id: purchaseTab

        PurchaseScreen {
            models: root.models
        }
    }

    Component {
        id: settingsTab

        PlaceholderPage {
            title: "设置"
        }
    }

    StackView {
        id: stack

        anchors.fill: parent
        visible: depth > 0
        pushEnter: null
        pushExit: null
        popEnter: null
        popExit: null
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
