import QtQuick
import Tavrix.Screens

// A text button ("取消", "稍后", "不同意，退出"): the grey label alone, with
// `room` around it that takes taps. A prompt's is sized by the prompt scale
// (`unit`); a page's passes 1.
Text {
    id: button

    property real unit: Ui.dialogScale(Window.width)
    property real fontSize: Theme.fontButton
    property real room: 10

    signal tapped

    color: Theme.secondaryText
    font.pixelSize: fontSize * unit
    padding: room * unit

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.tapped()

    TapHandler {
        onTapped: button.tapped()
    }
}
