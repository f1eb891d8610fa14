import QtQuick
import Tavrix.Screens

// 账号保护: why a guest should bind a mobile number or an e-mail address, and
// the two ways to do it.
Rectangle {
    id: page

    required property AccountProtectionViewModel vm

    signal closeRequested

    color: "white"

    component Benefit: Item {
        id: benefit

        property url icon
        property color tile
        property string title
        property string subtitle

        width: parent ? parent.width : 0
        height: 56

        Rectangle {
            id: tileRect

            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            radius: 12
            color: benefit.tile

            Image {
                anchors.centerIn: parent
                width: 24
                height: 24
                source: benefit.icon
            }
        }
        Column {
            anchors.left: tileRect.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            Text {
                text: benefit.title
                color: Theme.text
                font.pixelSize: 15
                font.bold: true
            }
            Text {
                width: parent.width
                text: benefit.subtitle
                color: Theme.secondaryText
                font.pixelSize: 12
                elide: Text.ElideRight
            }
        }
    }

    component BindButton: Rectangle {
        id: bindButton

        property url icon
        property string label
        property bool outlined: false
        signal tapped

        width: parent ? parent.width : 0
        height: 50
        radius: 25
        color: outlined ? "white" : Theme.green
        border.width: outlined ? 1 : 0
        border.color: Theme.green

        Row {
            x: 76
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10

            Image {
                width: 24
                height: 24
                source: bindButton.icon
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: bindButton.label
                color: bindButton.outlined ? Theme.green : "white"
                font.pixelSize: 16
                font.bold: true
            }
        }

        TapHandler {
            onTapped: bindButton.tapped()
        }
    }

    Flickable {
        id: flick

        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 25
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column

            width: flick.width
            spacing: 14

            Item {
                width: parent.width
                height: 32

                Image {
                    objectName: "protection.back"
                    x: 28
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    source: Assets.url("assets/android/mipmap-xxhdpi/ic_line_select.png")

                    TapHandler {
                        onTapped: page.closeRequested()
                    }
                }
                Text {
                    anchors.centerIn: parent
                    text: "账号保护"
                    color: Theme.text
                    font.pixelSize: 18
                    font.bold: true
                }
            }

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 200
                height: 150
                fillMode: Image.PreserveAspectFit
                source: Assets.url("assets/android/mipmap-xxhdpi/ic_account_protect.png")
            }

            Column {
                x: 24
                width: parent.width - 48
                spacing: 8

                Text {
                    width: parent.width
                    text: "开启账号保护"
                    color: Theme.text
                    font.pixelSize: 22
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                }
                Text {
                    width: parent.width
                    text: "当前为游客模式，存在数据丢失风险，绑定后才能在新设备找回账号"
                    color: Theme.secondaryText
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }

            Rectangle {
                x: 20
                width: parent.width - 40
                height: benefits.implicitHeight + 24
                radius: 16
                color: "white"
                border.width: 1
                border.color: Theme.lightBorder

                Column {
                    id: benefits

                    x: 16
                    y: 12
                    width: parent.width - 32
                    spacing: 6

                    Benefit {
                        icon: Assets.url("assets/android/mipmap-xxhdpi/ic_data_protect.png")
                        tile: Theme.blueTile
                        title: "防止数据丢失"
                        subtitle: "账号信息云端保存，数据更安全"
                    }
                    Benefit {
                        icon: Assets.url("assets/android/mipmap-xxhdpi/ic_multi_device.png")
                        tile: Theme.greenTile
                        title: "多设备登录"
                        subtitle: "可在手机、平板等多设备使用"
                    }
                    Benefit {
                        icon: Assets.url("assets/android/mipmap-xxhdpi/ic_fast_recovery.png")
                        tile: Theme.amberTile
                        title: "快速找回账号"
                        subtitle: "忘记或更换设备也能快速找回"
                    }
                }
            }

            Column {
                x: 20
                width: parent.width - 40
                spacing: 12

                BindButton {
                    objectName: "protection.phone"
                    icon: Assets.url("assets/android/mipmap-xxhdpi/ic_b_phone.png")
                    label: "使用手机号保护账户"
                    onTapped: page.vm.phoneTapped()
                }
                BindButton {
                    objectName: "protection.email"
                    outlined: true
                    icon: Assets.url("assets/android/mipmap-xxhdpi/ic_b_email.png")
                    label: "使用邮箱保护账户"
                    onTapped: page.vm.emailTapped()
                }
                Text {
                    objectName: "protection.later"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "稍后再说"
                    color: Theme.secondaryText
                    font.pixelSize: 15
                    padding: 8

                    TapHandler {
                        onTapped: page.vm.laterTapped()
                    }
                }
            }
        }
    }
}
