import QtQuick
import Tavrix.Screens

// The 393 x 852 design canvas, scaled uniformly to fit its parent (contain)
// and anchored at the top centre. Children are laid out in design units.
Item {
    id: frame

    default property alias content: canvas.data
    readonly property real canvasScale: Ui.canvasScale(width, height)

    anchors.fill: parent

    Item {
        id: canvas

        x: (frame.width - width * frame.canvasScale) / 2
        width: Ui.canvasWidth
        height: Ui.canvasHeight
        scale: frame.canvasScale
        transformOrigin: Item.TopLeft
    }
}
