import QtQuick
import Tavrix.Screens

// One plan card of the purchase tab: label with its discount tag, price,
// daily price and the two chips. Selected: pale green with a 2-wide green
// border.
Rectangle {
    id: card

    required property PlanSlot slot

    signal tapped

    implicitHeight: 158
    radius: Theme.radiusPlan
    color: slot.selected ? Theme.planSelected : "white"
    border.width: slot.selected ? 2 : 1
    border.color: slot.selected ? Theme.green : Theme.hairline

    Accessible.role: Accessible.Button
    Accessible.name: slot.label

    Column {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 6

        Row {
            spacing: 6

            Text {
                objectName: card.objectName + ".label"
                text: card.slot.label
                color: Theme.text
                font.pixelSize: Theme.fontButton
                font.bold: true
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                visible: card.slot.discountText !== ""
                width: tag.implicitWidth + 10
                height: 18
                radius: 9
                color: Theme.greenBright

                Text {
                    id: tag

                    objectName: card.objectName + ".discount"
                    anchors.centerIn: parent
                    text: card.slot.discountText
                    color: "white"
                    font.pixelSize: Theme.fontMicro
                    font.bold: true
                }
            }
        }

        Text {
            objectName: card.objectName + ".price"
            text: card.slot.priceText
            color: Theme.text
            font.pixelSize: Theme.fontPrice
            font.bold: true
        }

        Text {
            objectName: card.objectName + ".daily"
            text: card.slot.dailyPriceText
            height: 16
            color: Qt.rgba(0.23, 0.51, 0.96, 0.5)
            font.pixelSize: Theme.fontCaption
        }

        PlanChip {
            icon: "assets/android/mipmap-xxhdpi/ic_check_green.png"
            text: "高级节点畅联"
        }
        PlanChip {
            objectName: card.objectName + ".devices"
            icon: "assets/android/mipmap-xxhdpi/ic_device_buy.png"
            text: card.slot.devicesText
        }
    }

    TapHandler {
        onTapped: card.tapped()
    }
}
