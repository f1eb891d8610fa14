pragma Singleton
import QtQuick

// The colours that carry meaning across the screens.
QtObject {
    // Primary colour: selected tab, primary buttons, links, the connect control.
    readonly property color green: "#64BF2C"
    // Secondary colour of the theme.
    readonly property color amber: "#F2A900"
    // Destructive actions and the red warning badge.
    readonly property color red: "#FB5151"
    readonly property color pageBackground: "#F7F8FA"
    readonly property color tabIdle: "#94A3B8"
    readonly property color text: "#1F2937"
    readonly property color secondaryText: "#64748B"
    readonly property color border: "#D0D5DD"
    readonly property color toastBackground: "#323232"
}
