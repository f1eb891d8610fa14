import QtQuick
import Tavrix.Screens

// One line: logo, name, latency in its band's colour, the signal icon and an
// arrow. The selected line is pale green with a green border.
Rectangle {
    id: row

    property var line: ({})
    property bool selected: false
    property real logoSize: 32
    property bool interactive: true
    // Shown in place of the latency (the current card while busy).
    property string latencyOverride

    signal tapped

    implicitHeight: 60
    radius: 12
    color: selected ? "#F0F9EB" : "white"
    border.width: selected ? 1.5 : 1
    border.color: selected ? Theme.green : "#E5E7EB"

    NodeLogo {
        id: flag

        x: 14
        anchors.verticalCenter: parent.verticalCenter
        size: row.logoSize
        address: row.line.logo ?? ""
    }

    Text {
        anchors.left: flag.right
        anchors.leftMargin: 12
        anchors.right: latency.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.line.name ?? ""
        color: Theme.text
        font.pixelSize: 15
        elide: Text.ElideRight
    }

    Text {
        id: latency

        anchors.right: signal.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        text: row.latencyOverride !== "" ? row.latencyOverride : (row.line.latency ?? "")
        color: row.latencyOverride !== "" ? Theme.secondaryText : (row.line.latencyColor ?? "black")
        font.pixelSize: 13
    }

    Image {
        id: signal

        anchors.right: arrow.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 20
        source: row.line.signalIcon ? Assets.url(row.line.signalIcon) : ""
        sourceSize.width: 66
    }

    Image {
        id: arrow

        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        source: Assets.url("assets/android/mipmap-xxhdpi/right_gray.png")
        sourceSize.width: 48
    }

    TapHandler {
        enabled: row.interactive
        onTapped: row.tapped()
    }
}
