import QtQuick
import Tavrix.Screens

// The transient message bar across the bottom of its parent (the window),
// showing what `showToast` was last given until it times out.
Rectangle {
    id: bar

    required property ToastController toasts

    objectName: "app.toast"
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    visible: toasts.showing
    implicitHeight: message.implicitHeight + 28
    color: Theme.toastBackground

    Text {
        id: message

        objectName: "app.toastText"
        x: 16
        width: bar.width - 32
        anchors.verticalCenter: parent.verticalCenter
        text: bar.toasts.text
        color: "white"
        font.pixelSize: Theme.fontBody
        wrapMode: Text.Wrap
    }
}
