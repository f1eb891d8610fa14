import QtQuick
import Tavrix.Screens

// A tab whose screen is not in this build yet.
Rectangle {
    property string title

    color: Theme.pageBackground

    Text {
        anchors.centerIn: parent
        text: parent.title
        color: Theme.secondaryText
        font.pixelSize: 18
    }
}
