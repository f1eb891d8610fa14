import QtQuick
import Tavrix.Screens

// One payment method: its icon and label, and a radio mark at the right.
// Selected: white with a 2-wide green border; otherwise light grey.
Rectangle {
    id: row

    required property PayMethod method

    signal tapped

    implicitHeight: 56
    radius: Theme.radiusCard
    color: method.selected ? "white" : Theme.methodIdle
    border.width: method.selected ? 2 : 0
    border.color: Theme.green

    Accessible.role: Accessible.RadioButton
    Accessible.name: method.label

    Image {
        id: icon

        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 28
        source: Assets.url(row.method.icon)
        mipmap: true
    }
    Text {
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.method.label
        color: Theme.text
        font.pixelSize: Theme.fontLabel
    }
    Rectangle {
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        radius: Theme.radiusField
        color: "transparent"
        border.width: 2
        border.color: row.method.selected ? Theme.green : Theme.radioIdle

        Rectangle {
            anchors.centerIn: parent
            visible: row.method.selected
            width: 10
            height: 10
            radius: 5
            color: Theme.green
        }
    }

    TapHandler {
        onTapped: row.tapped()
    }
}
