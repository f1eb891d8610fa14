import QtQuick
import Tavrix.Screens

// A warning prompt's content, top to bottom: the warning badge, an optional
// bold title, the text centred and wrapped, then the buttons, side by side
// (each sized by the caller, `buttonGap` apart) or `stacked` one under
// another. The badge and the spacing follow the prompt scale of the window
// (`dialogScale`); the texts and the gap between buttons follow `textScale`,
// which a dialog sets to its own scale. `<objectPrefix>.title` and `.text`
// name the two texts. It goes in a PromptCard or a sheet.
Column {
    id: prompt

    property int look: WarningBadge.RedCircle
    property string objectPrefix
    property string title
    property string text
    property color textColor: Theme.text
    property int textSize: Theme.fontButton
    property real textLineHeight: 1
    property bool stacked: false
    readonly property real dialogScale: Ui.dialogScale(Window.width)
    property real textScale: dialogScale
    readonly property real buttonGap: buttonArea.spacing
    default property alias buttons: buttonArea.data

    spacing: 16 * dialogScale

    WarningBadge {
        anchors.horizontalCenter: parent.horizontalCenter
        look: prompt.look
    }

    Text {
        objectName: prompt.objectPrefix + ".title"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: prompt.title !== ""
        text: prompt.title
        color: Theme.text
        font.pixelSize: Math.round(Theme.fontTitle * prompt.textScale)
        font.bold: true
    }

    Text {
        objectName: prompt.objectPrefix + ".text"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: prompt.text
        color: prompt.textColor
        font.pixelSize: Math.round(prompt.textSize * prompt.textScale)
        lineHeight: prompt.textLineHeight
    }

    Grid {
        id: buttonArea

        width: parent.width
        columns: prompt.stacked ? 1 : 2
        spacing: (prompt.stacked ? 16 : 12) * prompt.textScale
    }
}
