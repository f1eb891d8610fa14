import QtQuick
import Tavrix.Screens

// 绑定手机号 / 绑定邮箱: what is bound now, the new value, the code.
FormPage {
    id: page

    required property BindContactViewModel vm

    title: vm.title
    objectPrefix: "bind"

    FormCard {
        Column {
            visible: page.vm.hasCurrent
            width: parent.width
            spacing: 6

            Text {
                text: page.vm.currentCaption
                color: Theme.secondaryText
                font.pixelSize: Theme.fontSmall
            }
            Text {
                objectName: "bind.current"
                text: page.vm.currentValue
                color: Theme.text
                font.pixelSize: Theme.fontButton
                font.bold: true
            }
            Text {
                text: page.vm.updateCaption
                color: Theme.secondaryText
                font.pixelSize: Theme.fontSmall
            }
        }

        InputBox {
            id: target

            objectName: "bind.target"
            hint: page.vm.targetHint
        }

        Item {
            width: parent.width
            height: 48

            InputBox {
                id: code

                objectName: "bind.code"
                anchors.left: parent.left
                anchors.right: send.left
                anchors.rightMargin: 10
                width: undefined
                hint: "验证码"
                numeric: true
            }
            PillButton {
                id: send

                objectName: "bind.send"
                anchors.right: parent.right
                implicitWidth: 104
                cornerRadius: Theme.radiusField
                fontSize: Theme.fontBody
                label: page.vm.sendLabel
                active: page.vm.sendEnabled
                onTapped: page.vm.sendCode(target.text)
            }
        }

        PillButton {
            width: parent.width
            objectName: "bind.confirm"
            label: "确认绑定"
            onTapped: page.vm.confirmBinding(target.text, code.text)
        }
    }
}
