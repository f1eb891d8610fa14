import QtQuick
import Tavrix.Screens

// A label and its value filling the rest of the row ("-" for no value).
Item {
    id: row

    property string label
    property string value

    width: parent ? parent.width : 0
    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight) + 8

    Text {
        id: labelText

        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        color: Theme.secondaryText
        font.pixelSize: Theme.fontBody
    }

    Text {
        id: valueText

        objectName: row.objectName + ".value"
        anchors.left: labelText.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: row.value.length > 0 ? row.value : "-"
        color: Theme.text
        font.pixelSize: Theme.fontBody
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.WrapAnywhere
    }
}
