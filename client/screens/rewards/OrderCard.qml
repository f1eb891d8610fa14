import QtQuick
import Tavrix.Screens

// An order's card: product and status word on one row, then its number,
// amount and creation time. Extra rows go after those.
FormCard {
    id: card

    property var order: ({})

    Item {
        width: parent.width
        height: Math.max(titleText.implicitHeight, status.implicitHeight)

        Text {
            id: titleText

            anchors.left: parent.left
            anchors.right: status.left
            anchors.rightMargin: 8
            text: card.order.title || ""
            color: Theme.text
            font.pixelSize: 16
            font.bold: true
            elide: Text.ElideRight
        }
        Text {
            id: status

            objectName: card.objectName + ".status"
            anchors.right: parent.right
            text: card.order.statusWord || ""
            color: Theme.orderStatusColor(card.order.statusKind ?? "")
            font.pixelSize: 14
        }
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
