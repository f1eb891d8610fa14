import QtQuick
import Tavrix.Screens

// 订单详情: everything known of one order, and copying its number.
FormPage {
    id: page
    readonly property orderSummary card: page.vm.card

    required property OrderDetailViewModel vm

    title: "订单详情"
    objectPrefix: "orderDetail"

    FormCard {
        OrderHeader {
            title: page.card.title
            statusWord: page.card.statusWord
            statusKind: page.card.statusKind
            statusName: "orderDetail.status"
        }
        InfoRow { objectName: "orderDetail.orderNo"; label: "订单号"; value: page.card.orderNo }
        InfoRow { label: "套餐名称"; value: page.vm.productName }
        InfoRow { label: "购买金额"; value: page.card.amount }
        InfoRow { label: "支付方式"; value: page.vm.payType }
        InfoRow { label: "下单时间"; value: page.card.createdAt }
        InfoRow { objectName: "orderDetail.paidAt"; label: "支付时间"; value: page.vm.paidAt }
        PillButton {
            width: parent.width
            objectName: "orderDetail.copy"
            label: "复制订单号"
            onTapped: page.vm.copyOrderNo()
        }
    }
}
