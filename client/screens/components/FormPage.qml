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

            PageHeader {
                objectPrefix: page.objectPrefix
                title: page.title
                backIcon: "back_green.svg"
                backX: 0
                gap: 8
                titleSize: Theme.fontPageTitle
                onBackTapped: page.closeRequested()
            }

            Column {
                id: column

                width: parent.width
                spacing: 12
            }
        }
    }
}
