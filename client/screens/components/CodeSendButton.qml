import QtQuick
import Tavrix.Screens

// The verification-code button: "发送验证码", or the seconds left while a
// countdown runs (then it takes no taps).
Rectangle {
    id: button

    property string label: "发送验证码"
    property bool active: true

    signal tapped

    implicitWidth: 104
    height: 48
    radius: 10
    color: active ? Theme.green : Theme.greenDisabled

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (button.active) button.tapped()

    Text {
        objectName: button.objectName + ".label"
        anchors.centerIn: parent
        text: button.label
        color: "white"
        font.pixelSize: 14
        font.bold: true
    }

    TapHandler {
        enabled: button.active
        onTapped: button.tapped()
    }
}
