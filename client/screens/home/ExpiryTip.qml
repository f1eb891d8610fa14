import QtQuick
import Tavrix.Screens

// The plan-expiry banner: a pale amber warning with the date text.
Rectangle {
    id: tip

    property string text

    implicitHeight: 64
    radius: Theme.radiusCard
    color: Theme.tipBackground
    border.width: 1
    border.color: Theme.tipBorder

    Image {
        id: icon

        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        source: Assets.url("assets/android/mipmap-xxhdpi/wen_trip.png")
        sourceSize.width: 60
    }

    Column {
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: arrow.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Text {
            text: "温馨提示"
            color: Theme.tipText
            font.pixelSize: Theme.fontBody
            font.bold: true
        }

        Text {
            objectName: "home.expiryText"
            width: parent.width
            text: tip.text
            color: Theme.tipText
            font.pixelSize: Theme.fontSmall
            elide: Text.ElideRight
        }
    }

    Image {
        id: arrow

        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        source: Assets.url("assets/android/mipmap-xxhdpi/right_t.png")
        sourceSize.width: 48
    }
}
