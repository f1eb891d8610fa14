import QtQuick
import Tavrix.Screens

// A white card with a thin light border; its children form a column aligned
// to the start.
Rectangle {
    id: card

    default property alias content: column.data
    property real padding: 16

    width: parent ? parent.width : 0
    implicitHeight: column.implicitHeight + 2 * padding
    radius: Theme.radiusCard
    color: "white"
    border.width: 1
    border.color: Theme.lightBorder

    Column {
        id: column

        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 12
    }
}
