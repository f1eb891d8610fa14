import QtQuick
import Tavrix.Screens

// One signed-in device: its name ("本机" for this one), uuid, details, and
// the unbind button for any other device.
FormCard {
    id: card

    // A DeviceInfo's fields: the device list's roles.
    required property string uuid
    required property string name
    required property string detail
    required property bool current

    signal unbindTapped

    objectName: "devices.device." + card.uuid

    Item {
        width: parent.width
        height: 24

        Text {
            anchors.left: parent.left
            anchors.right: mine.visible ? mine.left : parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: card.name
            color: Theme.text
            font.pixelSize: 16
            font.bold: true
            elide: Text.ElideRight
        }
        Rectangle {
            id: mine

            visible: card.current
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: mineText.implicitWidth + 12
            height: 20
            radius: 10
            color: Theme.greenTile

            Text {
                id: mineText

                anchors.centerIn: parent
                text: "本机"
                color: Theme.green
                font.pixelSize: 12
            }
        }
    }
    InfoRow {
        label: "UUID"
        value: card.uuid
    }
    InfoRow {
        visible: card.detail.length > 0
        label: "设备信息"
        value: card.detail
    }
    Text {
        visible: card.current
        text: "不可解绑本机设备"
        color: Theme.secondaryText
        font.pixelSize: 13
    }
    PillButton {
        width: parent.width
        objectName: "devices.unbind." + card.uuid
        visible: !card.current
        label: "解绑设备"
        variant: PillButton.DangerOutlined
        onTapped: card.unbindTapped()
    }
}
