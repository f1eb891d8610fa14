import QtQuick
import Tavrix.Screens

// The profile header: user name (copied on a tap when signed in), the pill
// to the account pages or to sign-in, the plan end and "购买套餐".
Rectangle {
    id: header

    required property SettingsViewModel vm

    width: parent ? parent.width : 0
    implicitHeight: content.implicitHeight + 40
    radius: Theme.radiusHeader
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0.0; color: Theme.green }
        GradientStop { position: 1.0; color: Theme.greenDeep }
    }

    readonly property color ink: Theme.headerInk

    Column {
        id: content

        x: 20
        y: 20
        width: header.width - 40
        spacing: 14

        Item {
            width: parent.width
            height: nameColumn.implicitHeight

            Column {
                id: nameColumn

                anchors.left: parent.left
                anchors.right: pill.left
                anchors.rightMargin: 12
                spacing: 4

                Text {
                    text: "用户名"
                    color: header.ink
                    opacity: 0.85
                    font.pixelSize: Theme.fontSmall
                }
                Text {
                    objectName: "settings.userName"
                    width: parent.width
                    text: header.vm.userName
                    color: header.ink
                    font.pixelSize: Theme.fontPageTitle
                    font.bold: true
                    elide: Text.ElideRight

                    TapHandler {
                        onTapped: header.vm.nameTapped()
                    }
                }
            }

            PillButton {
                id: pill

                objectName: "settings.profileButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                size: PillButton.Small
                variant: PillButton.Glass
                label: header.vm.profileButtonText
                onTapped: header.vm.profileButtonTapped()
            }
        }

        Column {
            spacing: 4

            Text {
                text: "加速到期时间"
                color: header.ink
                opacity: 0.85
                font.pixelSize: Theme.fontSmall
            }
            Text {
                objectName: "settings.planLine"
                text: header.vm.planLine
                color: header.ink
                font.pixelSize: Theme.fontButton
                font.bold: true
            }
        }

        PillButton {
            objectName: "settings.buy"
            width: parent.width
            height: 44
            variant: PillButton.Light
            label: "购买套餐"
            onTapped: header.vm.buyTapped()
        }
    }
}
