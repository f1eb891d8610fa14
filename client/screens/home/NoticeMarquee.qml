import QtQuick
import Tavrix.Screens

// The notice strip: the text on one line, entering at the right edge and
// leaving at the left with a 48 gap, once every 12 s, clipped by the strip.
// The clock ticks 20 times a second (a step of about 2 px at the usual
// speed) and only while the strip can be seen, so a hidden or minimised
// window costs nothing.
Rectangle {
    id: strip

    property string text
    readonly property real period: 12000
    property real clock
    readonly property real distance: width + label.implicitWidth + 48
    readonly property bool shown: visible && Window.visibility !== Window.Hidden
                                  && Window.visibility !== Window.Minimized

    implicitHeight: 36
    radius: 8
    color: "#F1F5F9"
    clip: true

    Text {
        id: label

        objectName: "home.noticeText"
        x: Math.round(strip.width - strip.distance * strip.clock)
        anchors.verticalCenter: parent.verticalCenter
        text: strip.text
        color: Theme.secondaryText
        font.pixelSize: 14
    }

    Timer {
        property real started: Date.now() - strip.clock * strip.period

        interval: 50
        repeat: true
        running: strip.shown
        onRunningChanged: started = Date.now() - strip.clock * strip.period
        onTriggered: strip.clock = ((Date.now() - started) % strip.period) / strip.period
    }
}
