import QtQuick
import Tavrix.Screens

// The plan being bought, with what every plan comes with.
Rectangle {
    id: card

    property string planLine

    implicitHeight: 108
    radius: Theme.radiusPlan
    color: "white"
    border.width: 1
    border.color: Theme.hairline

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        Text {
            text: "当前套餐"
            color: Theme.secondaryText
            font.pixelSize: Theme.fontSmall
        }
        Text {
            objectName: "paymentConfirm.planLine"
            text: card.planLine
            color: Theme.text
            font.pixelSize: Theme.fontSubtitle
            font.bold: true
        }
        Row {
            width: parent.width
            spacing: Math.max(8, (width - a.implicitWidth - b.implicitWidth - c.implicitWidth) / 2)

            PlanChip {
                id: a

                icon: "assets/android/mipmap-xxhdpi/ic_check_green.png"
                text: "高级节点畅联"
            }
            PlanChip {
                id: b

                icon: "assets/android/mipmap-xxhdpi/ic_device_buy.png"
                text: "2 台设备"
            }
            PlanChip {
                id: c

                icon: "assets/android/mipmap-xxhdpi/ic_support_gray.png"
                text: "24h 客服支持"
            }
        }
    }
}
