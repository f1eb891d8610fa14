import QtQuick
import Tavrix.Screens

// The head of an order: its product in bold, cut short to leave room for the
// status word at the right, coloured by its kind (Theme.orderStatusColor).
// `statusName` names the status word for the inspector.
Item {
    id: header

    property string title
    property string statusWord
    property string statusKind
    property string statusName

    width: parent ? parent.width : 0
    implicitHeight: Math.max(titleText.implicitHeight, status.implicitHeight)

    Text {
        id: titleText

        anchors.left: parent.left
        anchors.right: status.left
        anchors.rightMargin: 8
        text: header.title
        color: Theme.text
        font.pixelSize: Theme.fontButton
        font.bold: true
        elide: Text.ElideRight
    }
    Text {
        id: status

        objectName: header.statusName
        anchors.right: parent.right
        text: header.statusWord
        color: Theme.orderStatusColor(header.statusKind)
        font.pixelSize: Theme.fontBody
    }
}
