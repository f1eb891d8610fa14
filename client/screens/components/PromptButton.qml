import QtQuick
import Tavrix.Screens

// A prompt's button: a fill, an optional 1-wide border, and the label bold and
// centred on at most two lines. The whole button takes taps. The primary look
// is a white label on green; `secondary` gives a grey label on white with a
// grey border.
Rectangle {
    id: button

    property string label
    property bool secondary: false
    property color labelColor: secondary ? Theme.secondaryText : "white"
    property color fillColor: secondary ? "white" : Theme.green
    property color borderColor: secondary ? Theme.border : "transparent"
    property real fontSize: 16
    readonly property real dialogScale: Ui.dialogScale(Window.width)

    signal tapped

    implicitWidth: labelText.implicitWidth + 24 * dialogScale
    implicitHeight: 48 * dialogScale
    // Just under half the height: Qt's software renderer leaves stray
    // pixels at the ends of an exact pill.
    radius: height / 2 - 0.5
    color: fillColor
    border.width: borderColor.a > 0 ? 1 : 0
    border.color: borderColor

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: button.tapped()

    Text {
        id: labelText

        anchors.fill: parent
        anchors.leftMargin: 12 * button.dialogScale
        anchors.rightMargin: 12 * button.dialogScale
        text: button.label
        color: button.labelColor
        font.bold: true
        font.pixelSize: Math.round(button.fontSize * button.dialogScale)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }

    TapHandler {
        onTapped: button.tapped()
    }
}
