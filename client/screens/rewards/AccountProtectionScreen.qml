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
            radius: Theme.radiusCard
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
                font.pixelSize: Theme.fontLabel
                font.bold: true
            }
            Text {
                width: parent.width
                text: benefit.subtitle
                color: Theme.secondaryText
                font.pixelSize: Theme.fontCaption
                elide: Text.ElideRight
            }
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

            PageHeader {
                width: parent.width
                objectPrefix: "protection"
                title: "账号保护"
                centred: true
                onBackTapped: page.closeRequested()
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
                    font.pixelSize: Theme.fontHeadline
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                }
                Text {
                    width: parent.width
                    text: "当前为游客模式，存在数据丢失风险，绑定后才能在新设备找回账号"
                    color: Theme.secondaryText
                    font.pixelSize: Theme.fontBody
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }

            Rectangle {
                x: 20
                width: parent.width - 40
                height: benefits.implicitHeight + 24
                radius: Theme.radiusLarge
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

                PillButton {
                    objectName: "protection.phone"
                    width: parent.width
                    height: 50
                    // At this height the exact pill draws clean and the
                    // default radius leaves stray pixels.
                    cornerRadius: 25
                    contentInset: 76
                    icon: Assets.url("assets/android/mipmap-xxhdpi/ic_b_phone.png")
                    label: "使用手机号保护账户"
                    onTapped: page.vm.phoneTapped()
                }
                PillButton {
                    objectName: "protection.email"
                    width: parent.width
                    height: 50
                    // At this height the exact pill draws clean and the
                    // default radius leaves stray pixels.
                    cornerRadius: 25
                    contentInset: 76
                    variant: PillButton.Outlined
                    icon: Assets.url("assets/android/mipmap-xxhdpi/ic_b_email.png")
                    label: "使用邮箱保护账户"
                    onTapped: page.vm.emailTapped()
                }
                TextButton {
                    objectName: "protection.later"
                    anchors.horizontalCenter: parent.horizontalCenter
                    unit: 1
                    fontSize: Theme.fontLabel
                    room: 8
                    text: "稍后再说"
                    onTapped: page.vm.laterTapped()
                }
            }
        }
    }
}
