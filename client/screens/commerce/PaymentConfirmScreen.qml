pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Tavrix.Screens

// The payment confirmation, pushed by "前往支付": the plan, the discount-code
// box, the payment methods, the total and "立即支付". The page stays after
// the payment page opened; the back button leaves it.
Rectangle {
    id: screen

    required property PaymentConfirmViewModel vm

    // The back arrow.
    signal closeRequested

    objectName: "paymentConfirm"
    color: Theme.pageBackground

    Binding {
        screen.vm.discountCode: discountBox.code
    }

    PageHeader {
        id: header

        width: Ui.canvasWidth
        height: 118
        objectPrefix: "paymentConfirm"
        title: "支付确认"
        subtitle: "确认您的订单信息并完成支付"
        titleSize: Theme.fontPageTitle
        centred: true
        contentTop: 40
        onBackTapped: screen.closeRequested()
    }

    Flickable {
        id: scroller

        y: header.height
        width: Ui.canvasWidth
        height: Ui.canvasHeight - header.height - footer.height
        contentHeight: content.implicitHeight + 24
        clip: true

        Column {
            id: content

            x: 20
            width: scroller.width - 40
            spacing: 18

            CurrentPlanCard {
                width: parent.width
                planLine: screen.vm.planLine
            }

            DiscountCodeBox {
                id: discountBox

                width: parent.width
            }

            Item {
                width: parent.width
                height: 22

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "支付方式"
                    color: Theme.text
                    font.pixelSize: Theme.fontLabel
                    font.bold: true
                }
                Text {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "支付失败?联系客服"
                    color: Theme.secondaryText
                    font.pixelSize: Theme.fontCaption
                }
            }

            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: screen.vm.loadingMethods
                running: screen.vm.loadingMethods
            }

            Column {
                width: parent.width
                spacing: 10
                visible: !screen.vm.loadingMethods

                Repeater {
                    model: screen.vm.methods

                    PayMethodRow {
                        required property PayMethod modelData
                        required property int index

                        objectName: "paymentConfirm.method." + index
                        width: parent.width
                        method: modelData
                        onTapped: screen.vm.selectMethod(modelData)
                    }
                }

                Text {
                    objectName: "paymentConfirm.noMethods"
                    width: parent.width
                    visible: screen.vm.noMethods
                    horizontalAlignment: Text.AlignHCenter
                    text: "当前支付方式暂不可用"
                    color: Theme.secondaryText
                    font.pixelSize: Theme.fontBody
                }
            }

            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "订单总金额"
                    color: Theme.secondaryText
                    font.pixelSize: Theme.fontSmall
                }
                Text {
                    objectName: "paymentConfirm.total"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screen.vm.totalText
                    color: Theme.text
                    font.pixelSize: Theme.fontDisplay
                    font.bold: true
                }
            }
        }
    }

    Rectangle {
        id: footer

        y: Ui.canvasHeight - height
        width: Ui.canvasWidth
        height: payButton.height + 41 + 16
        color: "white"

        PillButton {
            id: payButton

            objectName: "paymentConfirm.payButton"
            size: PillButton.Large
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 41
            label: screen.vm.payLabel
            active: screen.vm.payEnabled
            onTapped: screen.vm.payTapped()
        }
    }
}
