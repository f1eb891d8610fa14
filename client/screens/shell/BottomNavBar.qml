pragma ComponentBehavior: Bound
import QtQuick
import Tavrix.Screens

// The three tabs under the page: white at 80 % with a thin top border; the
// selected tab shows its filled icon and a green label.
Rectangle {
    id: bar

    required property ShellViewModel shell
    readonly property var tabs: [
        {
            "name": "nav.tab.home",
            "label": "主页",
            "icon": "zhuye"
        },
        {
            "name": "nav.tab.purchase",
            "label": "购买",
            "icon": "buy"
        },
        {
            "name": "nav.tab.settings",
            "label": "设置",
            "icon": "set"
        }
    ]

    implicitHeight: 64
    color: Qt.rgba(1, 1, 1, 0.8)

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.hairline
    }

    Row {
        anchors.fill: parent

        Repeater {
            model: bar.tabs

            Item {
                id: tab

                required property var modelData
                required property int index
                readonly property bool selected: bar.shell.tab === index

                objectName: modelData.name
                width: bar.width / bar.tabs.length
                height: bar.height

                Column {
                    anchors.centerIn: parent
                    spacing: 4

                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 24
                        height: 24
                        source: Assets.url("assets/android/mipmap-xxhdpi/" + tab.modelData.icon
                                           + (tab.selected ? "_choose" : "") + ".png")
                        sourceSize.width: 72
                        mipmap: true
                    }

                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tab.modelData.label
                        color: tab.selected ? Theme.green : Theme.tabIdle
                        font.pixelSize: 12
                    }
                }

                TapHandler {
                    onTapped: bar.shell.selectTab(tab.index)
                }
            }
        }
    }
}
