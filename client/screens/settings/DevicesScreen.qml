pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrix.Screens

// 管理在线设备: the allowance, this device, and the list with unbinding.
FormPage {
    id: page

    required property DevicesViewModel vm

    title: "管理在线设备"
    objectPrefix: "devices"

    FormCard {
        InfoRow {
            objectName: "devices.allowance"
            label: "设备额度"
            value: page.vm.allowance
        }
        InfoRow {
            objectName: "devices.current"
            label: "当前设备"
            value: page.vm.deviceUuid
        }
    }

    FormCard {
        visible: page.vm.state === DevicesViewModel.Loading

        BusyIndicator {
            objectName: "devices.loading"
            anchors.horizontalCenter: parent.horizontalCenter
            running: parent.visible
        }
    }

    FormCard {
        visible: page.vm.state === DevicesViewModel.Failed

        Text {
            objectName: "devices.failure"
            width: parent.width
            text: page.vm.failureText
            color: Theme.red
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
        PillButton {
            width: parent.width
            objectName: "devices.reload"
            label: "重新加载"
            onTapped: page.vm.reload()
        }
    }

    FormCard {
        visible: page.vm.state === DevicesViewModel.Empty

        Text {
            objectName: "devices.empty"
            width: parent.width
            text: "暂无在线设备"
            color: Theme.secondaryText
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
        }
    }

    Repeater {
        model: page.vm.devices

        DeviceCard {
            id: deviceCard

            onUnbindTapped: page.vm.unbindTapped(deviceCard.uuid)
        }
    }
}
