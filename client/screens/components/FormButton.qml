import QtQuick
import Tavrix.Screens

// The full-width green button of the account pages, white label.
Rectangle {
    id: button

    property string label
    property color fillColor: Theme.green
    property color labelColor: "white"
    property color borderColor: "transparent"

    signal tapped

    width: parent ? parent.width : 0
    height: 48
    // Just under half the height: Qt's software renderer leaves stray
    // pixels at the ends of an exact pill.
    radius: 23.5
    color: fillColor
    border.width: borderColor.a > 0 ? 1 : 0
    border.color: borderColor

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: button.tapped()

    Text {
        anchors.centerIn: parent
        text: button.label
        color: button.labelColor
        font.pixelSize: 16
        font.bold: true
    }

    TapHandler {
        onTapped: button.tapped()
    }
}
