import QtQuick
import Tavrix.Screens

// An order's card: product and status word on one row, then its number,
// amount and creation time. Extra rows go after those.
FormCard {
    id: card

    property var order: ({})

    OrderHeader {
        title: card.order.title || ""
        statusWord: card.order.statusWord || ""
        statusKind: card.order.statusKind ?? ""
        statusName: card.objectName + ".status"
    }
    InfoRow {
        label: "订单号"
        value: card.order.orderNo || ""
    }
    InfoRow {
        label: "金额"
        value: card.order.amount || ""
    }
    InfoRow {
        label: "创建时间"
        value: card.order.createdAt || ""
    }
}
