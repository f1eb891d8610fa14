import QtQuick
import QtQuick.Controls
import Tavrix.Screens

// Start at login, connect on start-up, and the log export.
Rectangle {
    id: card

    required property SettingsViewModel vm

    width: parent ? parent.width : 0
    implicitHeight: rows.implicitHeight + 2
    radius: Theme.radiusCard
    color: "white"
    border.width: 1
    border.color: Theme.divider

    component SwitchRow: Item {
        id: switchRow

        property string label
        property alias checked: toggle.checked
        signal toggled(bool on)

        width: parent ? parent.width : 0
        height: 56

        Text {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: switchRow.label
            color: Theme.text
            font.pixelSize: Theme.fontLabel
        }
        Switch {
            id: toggle

            objectName: switchRow.objectName + ".switch"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            onToggled: switchRow.toggled(checked)
        }
    }

    Column {
        id: rows

        x: 1
        y: 1
        width: parent.width - 2

        SwitchRow {
            objectName: "settings.autostart"
            label: "开机自动启动"
            checked: card.vm.autostart
            onToggled: on => card.vm.autostart = on
        }
        Rectangle { width: parent.width; height: 1; color: Theme.divider }
        SwitchRow {
            objectName: "settings.autoConnect"
            label: "启动时自动连接"
            checked: card.vm.autoConnect
            onToggled: on => card.vm.autoConnect = on
        }
        Rectangle { width: parent.width; height: 1; color: Theme.divider }
        ChevronRow {
            objectName: "settings.exportLogs"
            label: "导出日志"
            chevron: true
            icon: Qt.resolvedUrl("icons/export.svg")
            onTapped: card.vm.exportLogs()
        }
    }
}
