import QtQuick
import Tavrix.Screens

// The selected line: logo, name and an arrow; the whole card opens the
// line picker.
Rectangle {
    id: card

    property string name
    property string logo

    signal tapped

    implicitHeight: 64
    radius: 12
    color: "white"
    border.width: 1
    border.color: Theme.hairline

    NodeLogo {
        id: flag

        x: 16
        anchors.verticalCenter: parent.verticalCenter
        size: 36
        address: card.logo
    }

    Text {
        objectName: "home.lineName"
        anchors.left: flag.right
        anchors.leftMargin: 12
        anchors.right: arrow.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: card.name
        color: Theme.text
        font.pixelSize: 16
        elide: Text.ElideRight
    }

    Image {
        id: arrow

        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        source: Assets.url("assets/android/mipmap-xxhdpi/right_gray.png")
        sourceSize.width: 48
    }

    TapHandler {
        onTapped: card.tapped()
    }
}
