pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Tavrix.Screens

// Over the tabs: the page stack that the navigator drives, and the host of
// the settings and rewards view models' pages and dialogs.
Item {
    id: layer

    required property ScreenModels models

    StackView {
        id: stack

        enabled: !layer.models.nav.dialogOpen
        anchors.fill: parent
        visible: depth > 0
        pushEnter: null
        pushExit: null
        popEnter: null
        popExit: null
    }

    SettingsHost {
        anchors.fill: parent
        models: layer.models
    }

    Connections {
        target: layer.models.nav

        function onPushRequested(name: string, args: var) {
            stack.push(Pages.url(name), {
                "models": layer.models,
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
