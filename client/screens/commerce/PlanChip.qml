import QtQuick
import Tavrix.Screens

// A small icon and text that a plan comes with.
Row {
    id: chip

    property string icon
    property string text

    spacing: 4

    Image {
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        source: Assets.url(chip.icon)
        mipmap: true
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: chip.text
        color: Theme.secondaryText
        font.pixelSize: Theme.fontMicro
    }
}
