import QtQuick
import Tavrix.Screens

// The profile header: user name (copied on a tap when signed in), the pill
// to the account pages or to sign-in, the plan end and "购买套餐".
Rectangle {
    id: header

    required property SettingsViewModel vm

    width: parent ? parent.width : 0
    implicitHeight: content.implicitHeight + 40
    radius: 18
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
                    font.pixelSize: 13
                }
                Text {
                    objectName: "settings.userName"
                    width: parent.width
                    text: header.vm.userName
                    color: header.ink
                    font.pixelSize: 20
                    font.bold: true
                    elide: Text.ElideRight

                    TapHandler {
                        onTapped: header.vm.nameTapped()
                    }
                }
            }

            Rectangle {
                id: pill

                objectName: "settings.profileButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: pillText.implicitWidth + 24
                height: 30
                radius: 15
                color: Qt.rgba(1, 1, 1, 0.22)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.6)

                Text {
                    id: pillText

                    anchors.centerIn: parent
                    text: header.vm.profileButtonText
                    color: header.ink
                    font.pixelSize: 13
                }

                TapHandler {
                    onTapped: header.vm.profileButtonTapped()
                }
            }
        }

        Column {
            spacing: 4

            Text {
                text: "加速到期时间"
                color: header.ink
                opacity: 0.85
                font.pixelSize: 13
            }
            Text {
                objectName: "settings.planLine"
                text: header.vm.planLine
                color: header.ink
                font.pixelSize: 16
                font.bold: true
            }
        }

        Rectangle {
            objectName: "settings.buy"
            width: parent.width
            height: 44
            radius: 22
            color: "white"

            Text {
                anchors.centerIn: parent
                text: "购买套餐"
                color: Theme.green
                font.pixelSize: 16
                font.bold: true
            }

            TapHandler {
                onTapped: header.vm.buyTapped()
            }
        }
    }
}
