import QtQuick
import QtQuick.Controls
import Tavrix.Screens

// A white account page on the design canvas: a scrolling column inset 20 at
// the sides, 32 at the top and 24 at the bottom, with the back arrow and the
// title, then the page's content 18 below. The back arrow asks to close it.
Rectangle {
    id: page

    property string title
    property string objectPrefix: "page"
    default property alias content: column.data

    signal closeRequested

    color: "white"

    Flickable {
        id: flick

        anchors.fill: parent
        contentWidth: width
        contentHeight: inner.implicitHeight + 32 + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: inner

            x: 20
            y: 32
            width: flick.width - 40
            spacing: 18

            Row {
                spacing: 8
                height: 32

                Image {
                    objectName: page.objectPrefix + ".back"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    source: "back_green.svg"
                    sourceSize.width: 72
                    sourceSize.height: 72

                    TapHandler {
                        onTapped: page.closeRequested()
                    }
                }

                Text {
                    objectName: page.objectPrefix + ".title"
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.title
                    color: Theme.text
                    font.pixelSize: 20
                    font.bold: true
                }
            }

            Column {
                id: column

                width: parent.width
                spacing: 12
            }
        }
    }
}
