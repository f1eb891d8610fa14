import QtQuick
import Tavrix.Screens

// The selected line: logo, name and an arrow; the whole card opens the
// line picker.
ChevronRow {
    id: card

    property string name
    property string logo

    implicitHeight: 64
    radius: Theme.radiusCard
    border.width: 1
    border.color: Theme.hairline
    inset: 16
    iconSize: 36
    labelSize: Theme.fontButton
    labelName: "home.lineName"
    label: card.name

    NodeLogo {
        size: 36
        address: card.logo
    }
}
