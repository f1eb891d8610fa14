import QtQuick
import Tavrix.Screens

// "我有折扣码": a text field with its ticket tile and the "兑换" block. The
// code is kept as typed; redeeming it is not offered.
Column {
    id: box

    property alias code: field.text

    spacing: 8

    Text {
        text: "我有折扣码"
        color: Theme.text
        font.pixelSize: Theme.fontLabel
        font.bold: true
    }

    Rectangle {
        width: box.width
        height: 54
        radius: Theme.radiusCard
        color: "white"
        border.width: 1
        border.color: Theme.green
        clip: true

        Rectangle {
            id: tile

            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 38
            height: 38
            radius: Theme.radiusField
            color: Theme.discountBackground

            Image {
                anchors.centerIn: parent
                width: 24
                height: 24
                source: Assets.url("assets/android/mipmap-xxhdpi/ic_discount.png")
                mipmap: true
            }
        }

        TextInput {
            id: field

            objectName: "paymentConfirm.discountCode"
            anchors.left: tile.right
            anchors.leftMargin: 10
            anchors.right: redeem.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.text
            font.pixelSize: Theme.fontLabel
            clip: true

            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: field.text === "" && !field.activeFocus
                text: "请输入折扣码"
                color: Theme.mutedText
                font.pixelSize: Theme.fontLabel
            }
        }

        Rectangle {
            id: redeem

            objectName: "paymentConfirm.redeem"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.margins: 6
            width: 64
            radius: 9
            color: Theme.navyText

            Text {
                anchors.centerIn: parent
                text: "兑换"
                color: "white"
                font.pixelSize: Theme.fontBody
                font.bold: true
            }
        }
    }
}
