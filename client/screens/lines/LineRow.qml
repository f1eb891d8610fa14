import QtQuick
import Tavrix.Screens

// One line: logo, name, latency in its band's colour, the signal icon and an
// arrow. The selected line is pale green with a green border. A line whose
// engine this machine lacks is greyed and tagged ("需安装 sing-box").
Rectangle {
    id: row

    // A LineInfo's fields: the list's roles, or the current line's values.
    required property string name
    required property string logo
    required property string latency
    required property string latencyBand
    required property string signalIcon
    required property string engineTag
    required property bool selected
    property real logoSize: 32
    property bool interactive: true
    // Shown in place of the latency (the current card while busy).
    property string latencyOverride

    signal tapped

    implicitHeight: 60
    radius: 12
    color: row.selected ? Theme.lineSelected : (row.engineTag !== "" ? Theme.pageBackground : "white")
    border.width: row.selected ? 1.5 : 1
    border.color: row.selected ? Theme.green : Theme.hairline

    NodeLogo {
        id: flag

        x: 14
        anchors.verticalCenter: parent.verticalCenter
        size: row.logoSize
        address: row.logo
        opacity: row.engineTag !== "" ? 0.45 : 1
    }

    Text {
        anchors.left: flag.right
        anchors.leftMargin: 12
        anchors.right: tag.visible ? tag.left : latencyText.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.name
        color: row.engineTag !== "" ? Theme.tabIdle : Theme.text
        font.pixelSize: 15
        elide: Text.ElideRight
    }

    Rectangle {
        id: tag

        objectName: row.objectName !== "" ? row.objectName + ".engineTag" : ""
        anchors.right: latencyText.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: row.engineTag !== ""
        width: tagText.implicitWidth + 12
        height: 20
        radius: 10
        color: Theme.lightBorder
        border.width: 1
        border.color: Theme.border

        Text {
            id: tagText

            anchors.centerIn: parent
            text: row.engineTag
            color: Theme.secondaryText
            font.pixelSize: 11
        }
    }

    Text {
        id: latencyText

        anchors.right: signal.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        text: row.latencyOverride !== "" ? row.latencyOverride : row.latency
        color: row.latencyOverride !== "" || row.engineTag !== "" ? Theme.secondaryText : (row.latencyBand !== "" ? Theme.latencyColor(row.latencyBand) : "black")
        font.pixelSize: 13
    }

    Image {
        id: signal

        anchors.right: arrow.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 20
        source: row.signalIcon !== "" ? Assets.url(row.signalIcon) : ""
        sourceSize.width: 66
        opacity: row.engineTag !== "" ? 0.45 : 1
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
