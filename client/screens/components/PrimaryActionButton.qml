import QtQuick
import Tavrix.Screens

// The full-width green action at the foot of a purchase page: white bold
// label, a soft blue shadow, pale while disabled. A held press dims and
// shrinks it a little.
Item {
    id: button

    property string label
    property bool enabled: true

    signal tapped

    implicitHeight: 52
    opacity: tap.pressed && button.enabled ? 0.9 : 1
    scale: tap.pressed && button.enabled ? 0.97 : 1

    Behavior on opacity {
        NumberAnimation { duration: 140 }
    }
    Behavior on scale {
        NumberAnimation { duration: 140 }
    }

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (button.enabled) button.tapped()

    Rectangle {
        // the shadow
        anchors.fill: parent
        anchors.topMargin: 6
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        anchors.bottomMargin: -4
        // Just under half the height: Qt's software renderer leaves stray
        // pixels at the ends of an exact pill.
        radius: height / 2 - 0.5
        color: Qt.rgba(0.23, 0.51, 0.96, 0.18)
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2 - 0.5
        color: button.enabled ? Theme.green : Qt.rgba(Theme.green.r, Theme.green.g, Theme.green.b, 0.5)

        Text {
            anchors.centerIn: parent
            text: button.label
            color: "white"
            font.pixelSize: 18
            font.bold: true
        }
    }

    TapHandler {
        id: tap

        onTapped: if (button.enabled) button.tapped()
    }
}
