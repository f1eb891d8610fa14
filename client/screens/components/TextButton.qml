import QtQuick
import Tavrix.Screens

// A prompt's text button ("取消", "稍后"): the grey label alone, with room
// around it that takes taps, sized by the prompt scale.
Text {
    id: button

    readonly property real dialogScale: Ui.dialogScale(Window.width)

    signal tapped

    color: Theme.secondaryText
    font.pixelSize: 16 * dialogScale
    padding: 10 * dialogScale

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.tapped()

    TapHandler {
        onTapped: button.tapped()
    }
}
