import QtQuick
import Tavrix.Screens

// The 主页 tab: header with support, notice strip, slogan, the connect
// control, the expiry tip and the selected line. The prompts that follow a
// failed attempt open through the navigator.
Rectangle {
    id: screen

    required property ScreenModels models
    readonly property HomeViewModel vm: models.home

    color: "white"

    Column {
        x: 16
        width: parent.width - 32
        spacing: 16

        Item {
            width: parent.width
            height: 60

            Image {
                id: appLogo

                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                source: Assets.url("assets/android/mipmap-xxhdpi/ic_start_logo.png")
                sourceSize.width: 96
            }

            Text {
                objectName: "home.title"
                anchors.left: appLogo.right
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: "Tavrix加速器"
                color: Theme.text
                font.pixelSize: Theme.fontPageTitle
                font.bold: true
            }

            Image {
                objectName: "home.supportButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                source: Assets.url("assets/android/mipmap-xxhdpi/top_ng.png")
                sourceSize.width: 96

                TapHandler {
                    onTapped: screen.vm.supportTapped()
                }
            }
        }

        NoticeMarquee {
            objectName: "home.notice"
            width: parent.width
            text: screen.vm.noticeText
        }

        Text {
            objectName: "home.slogan"
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 8
            text: "极速互联，一切尽在掌握"
            color: Theme.text
            font.pixelSize: Theme.fontHeadline
            font.bold: true
        }

        ConnectButton {
            objectName: "home.connectButton"
            x: -16
            width: 393
            height: 288
            caption: screen.vm.caption
            busy: screen.vm.busy
            enabled: screen.vm.tappable
            onTapped: screen.vm.connectTapped()
            // What assistive technology reads comes from the control itself
            // (a button named by its caption, disabled while inert); this
            // marks it for Qt Quick's accessibility tree.
            Accessible.role: Accessible.Button
            Accessible.name: caption
        }

        ExpiryTip {
            objectName: "home.expiryTip"
            width: parent.width
            visible: screen.vm.expiryText !== ""
            text: screen.vm.expiryText
        }

        LineCard {
            objectName: "home.lineCard"
            width: parent.width
            name: screen.vm.lineName
            logo: screen.vm.lineLogo
            onTapped: screen.models.lines.open()
        }
    }

    // On screen: not hidden to the tray, not minimised.
    readonly property bool windowShown: Window.visibility !== Window.Hidden && Window.visibility !== Window.Minimized

    onWindowShownChanged: screen.vm.setWindowShown(windowShown)
    Component.onCompleted: {
        screen.vm.setWindowShown(windowShown);
        screen.vm.screenShown();
    }
    Component.onDestruction: screen.vm.screenGone()
}
