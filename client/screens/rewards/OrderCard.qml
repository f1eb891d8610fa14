import QtQuick
import Tavrix.Screens

// An order's card: product and status word on one row, then its number,
// amount and creation time. Extra rows go after those.
FormCard {
    id: card

    // An OrderSummary's fields: the order list's roles.
    required property string title
    required property string statusWord
    required property string statusKind
    required property string orderNo
    required property string amount
    required property string createdAt

    OrderHeader {
        title: card.title
        statusWord: card.statusWord
        statusKind: card.statusKind
        statusName: card.objectName + ".status"
    }
    InfoRow {
        label: "订单号"
        value: card.orderNo
    }
    InfoRow {
        label: "金额"
        value: card.amount
    }
    InfoRow {
        label: "创建时间"
        value: card.createdAt
    }
}
