import QtQuick
import Tavrix.Screens

// A prompt's card: white, centred in its parent, 342 wide at the prompt scale.
// Its content is a column that takes its natural height.
Rectangle {
    id: card

    default property alias content: column.data
    readonly property real dialogScale: Ui.dialogScale(Window.width)
    property real padding: 24 * dialogScale

    anchors.centerIn: parent
    width: 342 * dialogScale
    height: column.implicitHeight + 2 * padding
    radius: Theme.radiusLarge * dialogScale
    color: "white"

    Column {
        id: column

        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 16 * card.dialogScale
    }
}
