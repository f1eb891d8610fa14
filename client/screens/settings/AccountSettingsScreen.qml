import QtQuick
import Tavrix.Screens

// 账号设置: password, bindings, deletion, and signing out.
FormPage {
    id: page

    required property AccountSettingsViewModel vm

    title: "账号设置"
    objectPrefix: "accountSettings"

    FormCard {
        padding: 4

        ChevronRow {
            objectName: "accountSettings.password"
            label: "修改密码"
            icon: Qt.resolvedUrl("icons/lock_outline.svg")
            onTapped: page.vm.rowTapped("password")
        }
        Rectangle { width: parent.width; height: 1; color: Theme.divider }
        ChevronRow {
            objectName: "accountSettings.mobile"
            label: "绑定手机号"
            icon: Qt.resolvedUrl("icons/phone.svg")
            onTapped: page.vm.rowTapped("mobile")
        }
        Rectangle { width: parent.width; height: 1; color: Theme.divider }
        ChevronRow {
            objectName: "accountSettings.email"
            label: "绑定邮箱"
            icon: Qt.resolvedUrl("icons/email.svg")
            onTapped: page.vm.rowTapped("email")
        }
        Rectangle { width: parent.width; height: 1; color: Theme.divider }
        ChevronRow {
            objectName: "accountSettings.delete"
            label: "注销账号"
            icon: Qt.resolvedUrl("icons/delete.svg")
            onTapped: page.vm.rowTapped("delete")
        }
    }

    FormCard {
        PillButton {
            width: parent.width
            objectName: "accountSettings.signOut"
            label: "退出登录"
            variant: PillButton.DangerOutlined
            onTapped: page.vm.signOutTapped()
        }
    }
}
