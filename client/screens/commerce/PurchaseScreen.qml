import QtQuick
import Tavrix.Screens

// The purchase tab: four plan cards, the invitation banner and "前往支付".
// Where the taps lead is the view model's decision; the page only shows.
Rectangle {
    id: screen

    required property PurchaseViewModel vm

    objectName: "purchase"
    color: Theme.pageBackground

    Component.onCompleted: screen.vm.screenShown()
    Component.onDestruction: screen.vm.screenGone()

    Flickable {
        id: scroller

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: footer.top
        contentHeight: content.implicitHeight + 40
        clip: true

        Column {
            id: content

            x: 20
            y: 24
            width: scroller.width - 40
            spacing: 14

            Text {
                objectName: "purchase.title"
                text: "套餐购买"
                color: Theme.text
                font.pixelSize: Theme.fontPrice
                font.bold: true
            }
            Text {
                objectName: "purchase.subtitle"
                text: "选择一款套餐来开启您的网络加速之旅"
                color: Theme.secondaryText
                font.pixelSize: Theme.fontBody
            }

            Grid {
                id: plans

                columns: 2
                spacing: 12
                width: parent.width

                PlanCard {
                    objectName: "purchase.plan.weekly"
                    width: (plans.width - plans.spacing) / 2
                    slot: screen.vm.weekly
                    onTapped: screen.vm.slotTapped(slot)
                }
                PlanCard {
                    objectName: "purchase.plan.monthly"
                    width: (plans.width - plans.spacing) / 2
                    slot: screen.vm.monthly
                    onTapped: screen.vm.slotTapped(slot)
                }
                PlanCard {
                    objectName: "purchase.plan.quarterly"
                    width: (plans.width - plans.spacing) / 2
                    slot: screen.vm.quarterly
                    onTapped: screen.vm.slotTapped(slot)
                }
                PlanCard {
                    objectName: "purchase.plan.yearly"
                    width: (plans.width - plans.spacing) / 2
                    slot: screen.vm.yearly
                    onTapped: screen.vm.slotTapped(slot)
                }
            }

            InviteBanner {
                objectName: "purchase.inviteBanner"
                width: parent.width
                onTapped: screen.vm.inviteTapped()
            }
        }
    }

    Item {
        id: footer

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 92

        PillButton {
            objectName: "purchase.payButton"
            size: PillButton.Large
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.top: parent.top
            anchors.topMargin: 12
            label: "前往支付"
            active: screen.vm.payEnabled
            onTapped: screen.vm.payTapped()
        }
    }
}
