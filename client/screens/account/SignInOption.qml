import QtQuick
import Tavrix.Screens

// One way in on the sign-in chooser: a green icon, title and subtitle, and a
// grey chevron; the whole card takes the tap.
Rectangle {
    id: option

    property string title
    property string subtitle
    property url icon

    signal tapped

    width: parent ? parent.width : 0
    implicitHeight: 72
    radius: Theme.radiusCard
    color: "white"
    border.width: 1
    border.color: Theme.lightBorder

    Accessible.role: Accessible.Button
    Accessible.name: title

    Image {
        id: glyph

        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 28
        source: option.icon
        sourceSize.width: 84
        sourceSize.height: 84
    }
    Column {
        anchors.left: glyph.right
        anchors.leftMargin: 14
        anchors.right: chevron.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Text {
            text: option.title
            color: Theme.text
            font.pixelSize: Theme.fontButton
            font.bold: true
        }
        Text {
            width: parent.width
            text: option.subtitle
            color: Theme.secondaryText
            font.pixelSize: Theme.fontCaption
            elide: Text.ElideRight
        }
    }
    Image {
        id: chevron

        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        source: "icons/chevron_right.svg"
        sourceSize.width: 48
        sourceSize.height: 48
    }

    TapHandler {
        onTapped: option.tapped()
    }
}
