import QtQuick
import QtQuick.Controls
import Tavrix.Screens

// The 设置 tab: the profile header on its green card, the menu, and the
// desktop switches. Every tap goes to the view model.
Rectangle {
    id: screen

    required property SettingsViewModel vm

    color: "white"

    Component.onCompleted: vm.screenShown()
    Component.onDestruction: vm.screenGone()

    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: Theme.divider
    }

    Flickable {
        id: flick

        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column

            x: 16
            y: 20
            width: flick.width - 32
            spacing: 16

            SettingsHeader {
                vm: screen.vm
            }

            Rectangle {
                width: parent.width
                implicitHeight: menu.implicitHeight + 24
                radius: Theme.radiusLarge
                color: "white"

                Column {
                    id: menu

                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 10

                    ChevronRow {
                        objectName: "settings.row.sign"
                        label: "签到领奖励"
                        highlighted: true
                        icon: Assets.url("assets/android/mipmap-xxhdpi/ic_sign.png")
                        onTapped: screen.vm.rowTapped("sign")
                    }
                    ChevronRow {
                        objectName: "settings.row.username"
                        label: "修改用户名"
                        highlighted: true
                        icon: Assets.url("assets/android/mipmap-xxhdpi/ic_username.png")
                        onTapped: screen.vm.rowTapped("username")
                    }
                    ChevronRow {
                        objectName: "settings.row.invite"
                        label: "邀请中心"
                        highlighted: true
                        icon: Assets.url("assets/android/mipmap-xxhdpi/ic_invite.png")
                        onTapped: screen.vm.rowTapped("invite")
                    }

                    Rectangle {
                        width: parent.width
                        implicitHeight: plain.implicitHeight + 2
                        radius: Theme.radiusCard
                        color: "white"
                        border.width: 1
                        border.color: Theme.divider
                        clip: true

                        Column {
                            id: plain

                            x: 1
                            y: 1
                            width: parent.width - 2

                            ChevronRow {
                                objectName: "settings.row.orders"
                                label: "订单信息"
                                icon: Assets.url("assets/android/mipmap-xxhdpi/ic_order.png")
                                onTapped: screen.vm.rowTapped("orders")
                            }
                            Divider {}
                            ChevronRow {
                                objectName: "settings.row.devices"
                                label: "管理在线设备"
                                icon: Assets.url("assets/android/mipmap-xxhdpi/ic_device.png")
                                onTapped: screen.vm.rowTapped("devices")
                            }
                            Divider {}
                            ChevronRow {
                                objectName: "settings.row.support"
                                label: "客服支持"
                                icon: Assets.url("assets/android/mipmap-xxhdpi/ic_support.png")
                                onTapped: screen.vm.rowTapped("support")
                            }
                            Divider {}
                            ChevronRow {
                                objectName: "settings.row.antiloss"
                                label: "软件防丢失"
                                icon: Assets.url("assets/android/mipmap-xxhdpi/ic_antiloss.png")
                                onTapped: screen.vm.rowTapped("antiloss")
                            }
                            Divider {}
                            ChevronRow {
                                objectName: "settings.row.about"
                                label: "关于我们"
                                icon: Qt.resolvedUrl("icons/info_outline.svg")
                                onTapped: screen.vm.rowTapped("about")
                            }
                        }
                    }
                }
            }

            DesktopSwitches {
                vm: screen.vm
            }
        }
    }
}
