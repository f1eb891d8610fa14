import QtQuick
import Tavrix.Screens

// No valid plan: a centred card offering to buy one.
ModalDialog {
    id: dialog

    signal buyTapped

    name: "planExpired"
    anchors.centerIn: parent

    Item {
        implicitWidth: card.width
        implicitHeight: card.height

        PromptCard {
            id: card

            WarningBadge {
                anchors.horizontalCenter: parent.horizontalCenter
                look: WarningBadge.RedCircle
            }

            Text {
                objectName: "planExpired.text"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "当前使用时效已过期，请立即购买。"
                color: Theme.text
                font.pixelSize: Math.round(16 * dialog.dialogScale)
            }

            Row {
                width: parent.width
                spacing: 12 * dialog.dialogScale

                PromptButton {
                    objectName: "planExpired.cancel"
                    width: (parent.width - parent.spacing) / 2
                    label: "取消"
                    secondary: true
                    onTapped: dialog.close()
                }

                PromptButton {
                    objectName: "planExpired.buy"
                    width: (parent.width - parent.spacing) / 2
                    label: "购买"
                    onTapped: {
                        dialog.close();
                        dialog.buyTapped();
                    }
                }
            }
        }
    }
}
