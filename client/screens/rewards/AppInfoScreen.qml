import QtQuick
import Tavrix.Screens

// App Info: version, environment, API base, this device, the update check.
FormPage {
    id: page

    required property AppInfoViewModel vm

    title: "App Info"
    objectPrefix: "appInfo"

    FormCard {
        InfoRow { objectName: "appInfo.version"; label: "版本"; value: page.vm.version }
        InfoRow { objectName: "appInfo.environment"; label: "运行环境"; value: page.vm.environment }
        InfoRow { objectName: "appInfo.apiBase"; label: "API Base"; value: page.vm.apiBase }
        InfoRow { objectName: "appInfo.uuid"; label: "设备 UUID"; value: page.vm.deviceUuid }
        PillButton {
            width: parent.width
            objectName: "appInfo.checkUpdate"
            label: "检查更新"
            opacity: page.vm.checking ? 0.7 : 1
            onTapped: page.vm.checkForUpdate()
        }
    }
}
