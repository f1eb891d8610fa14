import QtQuick
import Tavrix.Screens

// The invitation banner under the plans: a warm card, tappable as a whole.
Rectangle {
    id: banner

    signal tapped

    implicitHeight: 112
    radius: Theme.radiusLarge
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Theme.bannerTop }
        GradientStop { position: 1; color: Theme.bannerBottom }
    }

    Accessible.role: Accessible.Button
    Accessible.name: "立即邀请"

    Rectangle {
        x: 0
        y: 0
        width: tagText.implicitWidth + 16
        height: 20
        radius: Theme.radiusSmall
        color: Theme.orange

        Text {
            id: tagText

            anchors.centerIn: parent
            text: "邀好友 赚佣金"
            color: "white"
            font.pixelSize: Theme.fontTag
            font.bold: true
        }
    }

    Image {
        id: gift

        x: 14
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: 6
        width: 48
        height: 48
        source: Assets.url("assets/android/mipmap-xxhdpi/ic_invite.png")
        mipmap: true
    }

    Column {
        anchors.left: gift.right
        anchors.leftMargin: 10
        anchors.right: pill.left
        anchors.rightMargin: 6
        anchors.verticalCenter: gift.verticalCenter
        spacing: 4

        Text {
            text: "邀请好友成功充值"
            color: Theme.text
            font.pixelSize: Theme.fontLabel
            font.bold: true
        }
        Row {
            Text {
                text: "联系客服可获得 "
                color: Theme.text
                font.pixelSize: Theme.fontCaption
            }
            Text {
                text: "10元佣金"
                color: Theme.orange
                font.pixelSize: Theme.fontCaption
                font.bold: true
            }
        }
        Text {
            text: "极速到账 · 无门槛提现"
            color: Theme.secondaryText
            font.pixelSize: Theme.fontMicro
        }
    }

    Rectangle {
        id: pill

        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: gift.verticalCenter
        width: pillText.implicitWidth + 20
        height: 28
        radius: Theme.radiusPlan
        color: Qt.rgba(1, 1, 1, 0.8)

        Text {
            id: pillText

            anchors.centerIn: parent
            text: "立即邀请 ›"
            color: Theme.orange
            font.pixelSize: Theme.fontCaption
            font.bold: true
        }
    }

    TapHandler {
        onTapped: banner.tapped()
    }
}
