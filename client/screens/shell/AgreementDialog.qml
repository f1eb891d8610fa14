import QtQuick
import QtQuick.Controls.Basic
import Tavrix.Screens

// The first-start question: the agreement and privacy policy links, "同意并继续"
// and "不同意，退出". It cannot be dismissed any other way.
ModalDialog {
    id: dialog

    required property ShellViewModel vm

    name: "agreement"
    backCloses: false
    closePolicy: Popup.NoAutoClose
    x: 24
    y: (parent.height - height) / 2
    width: parent.width - 48

    Rectangle {
        width: dialog.availableWidth
        implicitHeight: column.implicitHeight + 40
        radius: Theme.radiusCard
        color: "white"

        Column {
            id: column

            x: 20
            y: 20
            width: parent.width - 40
            spacing: 16

            Text {
                objectName: "agreement.title"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "温馨提示"
                color: Theme.text
                font.pixelSize: Theme.fontTitle
                font.bold: true
            }

            Text {
                objectName: "agreement.body"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.StyledText
                color: Theme.text
                linkColor: Theme.green
                font.pixelSize: Theme.fontBody
                lineHeight: 1.3
                text: "感谢您使用Tavrix！<br>使用前请认真阅读"
                      + "<a href=\"user-agreement\">《用户协议》</a>和"
                      + "<a href=\"privacy-policy\">《隐私政策》</a>"
                      + "，了解我们如何提供服务、收集和保护个人信息，以及您享有的权利。<br><br>"
                      + "如您同意，请点击\"同意并继续\"。"
                onLinkActivated: link => {
                    if (link === "user-agreement")
                        dialog.vm.openUserAgreement();
                    else
                        dialog.vm.openPrivacyPolicy();
                }
            }

            PillButton {
                id: accept

                objectName: "agreement.accept"
                width: parent.width
                height: accept.labelHeight + 24
                cornerRadius: Theme.radiusSmall
                fontSize: Theme.fontLabel
                bold: false
                label: "同意并继续"
                onTapped: {
                    dialog.close();
                    dialog.vm.acceptAgreement();
                }
            }

            TextButton {
                objectName: "agreement.decline"
                anchors.horizontalCenter: parent.horizontalCenter
                unit: 1
                fontSize: Theme.fontLabel
                room: 8
                text: "不同意，退出"
                onTapped: {
                    dialog.close();
                    dialog.vm.declineAgreement();
                }
            }
        }
    }
}
