pragma ComponentBehavior: Bound
import QtQuick
import Tavrix.Screens

// The line picker: the line last used, and the ordinary lines to choose from.
// While a choice, a switch or a connection change runs the page is dimmed and
// locked. Its view model decides what back does.
Item {
    id: page

    required property LinesViewModel vm

    Component.onCompleted: page.vm.opened()

    Column {
        width: Ui.canvasWidth
        height: Ui.canvasHeight
        opacity: page.vm.busy ? 0.75 : 1

        Behavior on opacity {
            NumberAnimation {
                duration: 120
            }
        }

        PageHeader {
            width: parent.width
            height: 64
            objectPrefix: "lines"
            title: "选择线路"
            backMargin: 10
            backOpacity: page.vm.busy ? 0.4 : 1
            onBackTapped: page.vm.back()
        }

        Item {
            x: 20
            width: parent.width - 40
            height: 36

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "上次使用"
                color: Theme.secondaryText
                font.pixelSize: 14
            }

            Image {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                source: Assets.url("assets/android/mipmap-xxhdpi/frig.png")
                sourceSize.width: 60
            }
        }

        LineRow {
            objectName: "lines.current"
            x: 20
            width: parent.width - 40
            height: 64
            visible: page.vm.hasCurrent
            name: page.vm.current.name
            logo: page.vm.current.logo
            latency: page.vm.current.latency
            latencyBand: page.vm.current.latencyBand
            signalIcon: page.vm.current.signalIcon
            engineTag: page.vm.current.engineTag
            selected: true
            logoSize: 36
            interactive: false
            latencyOverride: page.vm.busy ? "切换中..." : ""
        }

        Rectangle {
            x: 20
            width: parent.width - 40
            height: 64
            visible: !page.vm.hasCurrent
            radius: 12
            color: Theme.pageBackground

            Text {
                objectName: "lines.none"
                anchors.centerIn: parent
                text: "暂无线路"
                color: Theme.secondaryText
                font.pixelSize: 15
            }
        }

        Text {
            x: 20
            topPadding: 20
            bottomPadding: 10
            text: "普通线路"
            color: Theme.secondaryText
            font.pixelSize: 14
        }

        ListView {
            id: list

            x: 20
            width: parent.width - 40
            height: Ui.canvasHeight - y - 16
            clip: true
            spacing: 10
            model: page.vm.rows

            delegate: LineRow {
                id: lineRow

                required property real lineId

                objectName: "lines.row." + lineRow.lineId
                width: ListView.view.width
                interactive: !page.vm.busy
                onTapped: page.vm.choose(lineRow.lineId)
            }
        }
    }
}
