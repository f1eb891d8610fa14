import QtQuick
import Tavrix.Screens

// The notice strip: the text on one line, entering at the right edge and
// leaving at the left with a 48 gap, once every 12 s, clipped by the strip.
// A text that fits the strip stands still at its left; a longer one moves.
// The clock ticks 20 times a second (a step of about 2 px at the usual
// speed) and only while the text moves and the strip can be seen, so a
// short notice, a hidden or a minimised window costs nothing. A tick moves
// the text alone: its x is the only thing that changes.
Rectangle {
    id: strip

    property string text
    readonly property real period: 12000
    property real clock
    readonly property real distance: width + label.implicitWidth + 48
    readonly property bool overflowing: label.implicitWidth > width - 2 * restingInset
    readonly property real restingInset: 12
    readonly property bool shown: visible && Window.visibility !== Window.Hidden
                                  && Window.visibility !== Window.Minimized
    readonly property bool moving: overflowing && shown

    implicitHeight: 36
    radius: Theme.radiusSmall
    color: Theme.noticeBackground
    clip: true

    Text {
        id: label

        objectName: "home.noticeText"
        x: strip.overflowing ? Math.round(strip.width - strip.distance * strip.clock) : strip.restingInset
        anchors.verticalCenter: parent.verticalCenter
        text: strip.text
        color: Theme.secondaryText
        font.pixelSize: Theme.fontBody
    }

    Timer {
        objectName: "home.noticeClock"

        property real started: Date.now() - strip.clock * strip.period

        interval: 50
        repeat: true
        running: strip.moving
        onRunningChanged: started = Date.now() - strip.clock * strip.period
        onTriggered: strip.clock = ((Date.now() - started) % strip.period) / strip.period
    }
}
