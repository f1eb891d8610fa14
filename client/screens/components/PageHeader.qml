import QtQuick
import Tavrix.Screens

// A page's title bar: the back arrow `backX` from the left and the title
// (bold, `titleSize`) with an optional subtitle under it, either `gap` right of
// the arrow or centred on the bar. Both sit centred in the bar's height, or
// from `contentTop` down when that is set. The arrow's tap asks to go back;
// `<objectPrefix>.back` and `<objectPrefix>.title` name the two.
Item {
    id: header

    property string title
    property string subtitle
    property string objectPrefix: "page"
    property url backIcon: Assets.url("assets/android/mipmap-xxhdpi/ic_line_select.png")
    property real backX: 28
    property real gap: 12
    property bool centred: false
    property int titleSize: Theme.fontTitle
    // Below zero: the arrow and the title centred in the bar's height.
    property real contentTop: -1
    // Room around the arrow that also takes its taps.
    property real backMargin: 0
    property alias backOpacity: back.opacity

    signal backTapped

    implicitWidth: back.x + back.width + gap + titles.implicitWidth
    implicitHeight: 32

    Image {
        id: back

        objectName: header.objectPrefix + ".back"
        x: header.backX
        y: header.contentTop
        anchors.verticalCenter: header.contentTop < 0 ? parent.verticalCenter : undefined
        width: 24
        height: 24
        source: header.backIcon
        sourceSize.width: 72
        sourceSize.height: 72

        Accessible.role: Accessible.Button
        Accessible.name: "返回"
        Accessible.onPressAction: header.backTapped()

        TapHandler {
            margin: header.backMargin
            onTapped: header.backTapped()
        }
    }

    Column {
        id: titles

        anchors.left: header.centred ? undefined : back.right
        anchors.leftMargin: header.gap
        anchors.horizontalCenter: header.centred ? parent.horizontalCenter : undefined
        y: header.contentTop
        anchors.verticalCenter: header.contentTop < 0 ? parent.verticalCenter : undefined
        spacing: 6

        Text {
            objectName: header.objectPrefix + ".title"
            anchors.horizontalCenter: header.centred ? parent.horizontalCenter : undefined
            text: header.title
            color: Theme.text
            font.pixelSize: header.titleSize
            font.bold: true
        }
        Text {
            visible: header.subtitle !== ""
            anchors.horizontalCenter: header.centred ? parent.horizontalCenter : undefined
            text: header.subtitle
            color: Theme.secondaryText
            font.pixelSize: Theme.fontSmall
        }
    }
}
