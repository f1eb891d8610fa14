import QtQuick
import Tavrix.Screens

// A menu row: icon 28 (an asset image or a built-in green icon), the label
// filling the row and the grey chevron; the whole row takes taps.
Rectangle {
    id: row

    property string label
    property url icon
    property bool highlighted: false
    property bool chevron: true

    signal tapped

    width: parent ? parent.width : 0
    height: 56
    radius: highlighted ? 12 : 0
    color: highlighted ? Theme.rowHighlight : "white"

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: row.tapped()

    Image {
        id: iconImage

        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 28
        source: row.icon
        sourceSize.width: 84
        sourceSize.height: 84
        fillMode: Image.PreserveAspectFit
    }

    Text {
        anchors.left: iconImage.right
        anchors.leftMargin: 12
        anchors.right: chevronImage.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        color: Theme.text
        font.pixelSize: 15
        elide: Text.ElideRight
    }

    Image {
        id: chevronImage

        visible: row.chevron
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        source: Assets.url("assets/android/mipmap-xxhdpi/right_gray.png")
    }

    TapHandler {
        onTapped: row.tapped()
    }
}
