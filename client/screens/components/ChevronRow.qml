import QtQuick
import Tavrix.Screens

// A row that opens something: a leading image (`icon`, or whatever the row is
// given as children, `iconSize` square), the label filling the row and the grey
// chevron at the right, `inset` in from both edges; the whole row takes taps.
// Highlighted: a light green ground with rounded corners.
Rectangle {
    id: row

    property string label
    property url icon
    property bool highlighted: false
    property bool chevron: true
    property real inset: 14
    property real iconSize: 28
    property int labelSize: Theme.fontLabel
    // The label's objectName, for a row whose text the inspector reads.
    property string labelName
    default property alias leading: slot.data

    signal tapped

    width: parent ? parent.width : 0
    implicitHeight: 56
    radius: highlighted ? Theme.radiusCard : 0
    color: highlighted ? Theme.rowHighlight : "white"

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: row.tapped()

    Item {
        id: slot

        x: row.inset
        anchors.verticalCenter: parent.verticalCenter
        width: row.iconSize
        height: row.iconSize

        Image {
            anchors.fill: parent
            visible: String(row.icon) !== ""
            source: row.icon
            sourceSize.width: 84
            sourceSize.height: 84
            fillMode: Image.PreserveAspectFit
        }
    }

    Text {
        objectName: row.labelName
        anchors.left: slot.right
        anchors.leftMargin: 12
        anchors.right: chevronImage.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        color: Theme.text
        font.pixelSize: row.labelSize
        elide: Text.ElideRight
    }

    Image {
        id: chevronImage

        visible: row.chevron
        anchors.right: parent.right
        anchors.rightMargin: row.inset
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        source: Assets.url("assets/android/mipmap-xxhdpi/right_gray.png")
    }

    TapHandler {
        onTapped: row.tapped()
    }
}
