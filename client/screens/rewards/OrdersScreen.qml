pragma ComponentBehavior: Bound
import QtQuick
import Tavrix.Screens

// 订单信息: one card per order; a tap opens its detail.
FormPage {
    id: page

    required property OrdersViewModel vm

    title: "订单信息"
    objectPrefix: "orders"

    FormCard {
        visible: page.vm.empty

        Text {
            objectName: "orders.empty"
            width: parent.width
            text: "暂无订单"
            color: Theme.secondaryText
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
        }
    }

    Repeater {
        model: page.vm.orders

        OrderCard {
            id: orderCard

            required property string orderId
            required property int index

            objectName: "orders.order." + orderCard.orderId

            TapHandler {
                onTapped: page.vm.orderTapped(orderCard.index)
            }
        }
    }
}
