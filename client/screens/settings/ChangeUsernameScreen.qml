import QtQuick
import Tavrix.Screens

// 修改用户名: the current name (copied on a tap) and the one change allowed.
FormPage {
    id: page

    required property ChangeUsernameViewModel vm

    title: "修改用户名"
    objectPrefix: "changeUsername"

    Rectangle {
        width: parent.width
        height: 56
        radius: Theme.radiusCard
        color: "white"
        border.width: 1
        border.color: Theme.lightBorder

        Text {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: current.left
            anchors.verticalCenter: parent.verticalCenter
            text: "当前用户名"
            color: Theme.secondaryText
            font.pixelSize: Theme.fontBody
        }
        Text {
            id: current

            objectName: "changeUsername.current"
            anchors.right: copyIcon.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: page.vm.currentName
            color: Theme.text
            font.pixelSize: Theme.fontLabel
            font.weight: Font.Medium

            TapHandler {
                onTapped: page.vm.copyName()
            }
        }
        Image {
            id: copyIcon

            objectName: "changeUsername.copy"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            source: "icons/copy.svg"
            sourceSize.width: 48
            sourceSize.height: 48

            TapHandler {
                onTapped: page.vm.copyName()
            }
        }
    }

    InputBox {
        id: name

        objectName: "changeUsername.name"
        hint: "请输入新用户名"
    }

    Text {
        text: "注意：用户名只能修改一次"
        color: Theme.amber
        font.pixelSize: Theme.fontSmall
    }

    PillButton {
        width: parent.width
        objectName: "changeUsername.submit"
        label: page.vm.buttonLabel
        onTapped: page.vm.submit(name.text)
    }
}
