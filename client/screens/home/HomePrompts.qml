import QtQuick
import Tavrix.Screens

// The home screen's prompts after a failed or refused connect: the sheet
// after a timed-out attempt and the plan-expired card. Made the first time
// one is asked for (they stand on QtQuick.Controls, which the first frame
// does without); `first` names the prompt that asked.
Item {
    id: prompts

    required property ScreenModels models
    required property string first

    function open(name: string) {
        if (name === "congestion")
            congestion.open();
        else if (name === "planExpired")
            planExpired.open();
    }

    Component.onCompleted: open(first)

    CongestionPrompt {
        id: congestion

        nav: prompts.models.nav
        onSwitchTapped: prompts.models.home.switchLineTapped()
        onContinueTapped: prompts.models.home.continueTapped()
        onClosed: prompts.models.home.congestionClosed()
    }

    PlanExpiredDialog {
        id: planExpired

        nav: prompts.models.nav
        onBuyTapped: prompts.models.home.buyTapped()
    }

    Connections {
        target: prompts.models.home

        function onPlanExpiredRequested() {
            planExpired.open();
        }

        function onCongestionRequested() {
            congestion.open();
        }
    }
}
