import QtQuick
import Tavrix.Screens

// The mark at the top of a warning prompt: a white rounded warning sign on
// the red-line image or on a red circle.
Item {
    id: badge

    enum Look {
        RedLine,
        RedCircle
    }

    property int look: WarningBadge.RedCircle
    readonly property real dialogScale: Ui.dialogScale(Window.width)

    implicitWidth: 64 * dialogScale
    implicitHeight: 64 * dialogScale

    Image {
        anchors.fill: parent
        visible: badge.look === WarningBadge.RedLine
        source: visible ? Assets.url("assets/android/mipmap-xxhdpi/bg_red_xian.png") : ""
        fillMode: Image.PreserveAspectFit
        mipmap: true
    }

    Rectangle {
        anchors.fill: parent
        visible: badge.look === WarningBadge.RedCircle
        radius: width / 2
        color: Theme.red
    }

    Image {
        anchors.centerIn: parent
        width: 32 * badge.dialogScale
        height: width
        source: "warning_round.svg"
        mipmap: true
    }
}
