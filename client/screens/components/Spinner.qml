pragma ComponentBehavior: Bound
import QtQuick
import Tavrix.Screens

// A busy spinner: twelve bars fading round a circle, turning while shown.
Item {
    id: spinner

    property color color: Theme.green

    implicitWidth: 40
    implicitHeight: 40

    Repeater {
        model: 12

        Rectangle {
            id: bar

            required property int index

            x: (spinner.width - width) / 2
            width: spinner.width / 10
            height: spinner.height / 4
            radius: width / 2
            color: spinner.color
            opacity: 0.15 + 0.85 * bar.index / 11
            transform: Rotation {
                origin.x: spinner.width / 20
                origin.y: spinner.height / 2
                angle: bar.index * 30
            }
        }
    }

    RotationAnimation on rotation {
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
        running: spinner.visible
    }
}
