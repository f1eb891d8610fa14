import QtQuick
import Tavrix.Screens

// The notice strip: the text on one line, entering at the right edge and
// leaving at the left with a 48 gap, once every 12 s, clipped by the strip.
Rectangle {
    id: strip

    property string text
    property real clock: 0
    readonly property real distance: width + label.implicitWidth + 48

    implicitHeight: 36
    radius: 8
    color: "#F1F5F9"
    clip: true

    Text {
        id: label

        objectName: "home.noticeText"
        x: strip.width - strip.distance * strip.clock
        anchors.verticalCenter: parent.verticalCenter
        text: strip.text
        color: Theme.secondaryText
        font.pixelSize: 14
    }

    NumberAnimation on clock {
        from: 0
        to: 1
        duration: 12000
        loops: Animation.Infinite
        running: strip.visible
    }
}
