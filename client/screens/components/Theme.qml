pragma Singleton
import QtQuick

// Every colour of the screens, their type scale and their corner radii. A
// screen names a colour here by its role; scripts/check fails on a colour
// written anywhere else.
QtObject {
    // The type scale: font pixel sizes at the design canvas (prompts multiply
    // them by the prompt scale).
    readonly property int fontTag: 10
    readonly property int fontMicro: 11
    readonly property int fontCaption: 12
    readonly property int fontSmall: 13
    readonly property int fontBody: 14
    readonly property int fontLabel: 15
    readonly property int fontButton: 16
    readonly property int fontSubtitle: 17
    readonly property int fontTitle: 18
    readonly property int fontPageTitle: 20
    readonly property int fontHeadline: 22
    readonly property int fontPrice: 24
    readonly property int fontDisplay: 28

    // Corner radii (a pill's is half its height, in PillButton).
    readonly property int radiusSmall: 8
    readonly property int radiusField: 10
    readonly property int radiusCard: 12
    readonly property int radiusPlan: 14
    readonly property int radiusLarge: 16
    readonly property int radiusHeader: 18
    readonly property int radiusDialog: 20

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

    // Greens: the gradients of the settings header and the check-in dialog,
    // a disabled green button, the brighter price tag.
    readonly property color greenLight: "#7ED04B"
    readonly property color greenDeep: "#3E9F4F"
    readonly property color greenDisabled: "#B7DDA0"
    readonly property color greenBright: "#22C55E"
    // Light green grounds: the chosen line, plan and settings row, the
    // discount box, the device and protection tiles.
    readonly property color lineSelected: "#F0F9EB"
    readonly property color planSelected: "#F1F9EC"
    readonly property color rowHighlight: "#F2F9EC"
    readonly property color discountBackground: "#EEF8E8"
    readonly property color greenTile: "#E8F5DD"
    // Other tiles of the account protection page.
    readonly property color blueTile: "#E6F0FF"
    readonly property color amberTile: "#FFF1DE"

    // Lines and borders.
    readonly property color hairline: "#E5E7EB"
    readonly property color lightBorder: "#EEF0F3"
    readonly property color divider: "#F0F2F5"
    readonly property color radioIdle: "#CBD5E1"
    // Text on the settings header's gradient.
    readonly property color headerInk: "#F8FAF5"
    // Placeholders and other quiet text.
    readonly property color mutedText: "#9CA3AF"
    readonly property color navyText: "#1E3A8A"

    // Form fields.
    readonly property color inputBackground: "#F4F6FA"
    readonly property color inputBorder: "#E3E6EB"
    // A pay method that is not chosen.
    readonly property color methodIdle: "#F3F4F6"

    // The notice strip.
    readonly property color noticeBackground: "#F1F5F9"
    // The plan-expiry tip.
    readonly property color tipBackground: "#FFF7E6"
    readonly property color tipBorder: "#FBE3B0"
    readonly property color tipText: "#B45309"
    // The invitation banner.
    readonly property color bannerTop: "#FFF3DC"
    readonly property color bannerBottom: "#FFD9B0"
    readonly property color orange: "#FF8A00"

    // A line's latency by its band (the row's latencyBand).
    readonly property color latencyGood: "#006859"
    readonly property color latencyFair: "#CAAA09"
    readonly property color latencyPoor: "#9A2502"
    function latencyColor(band: string): color {
        return band === "green" ? latencyGood : band === "orange" ? latencyFair : latencyPoor;
    }

    // An order's status word by its kind (the card's statusKind).
    readonly property color orderPaid: "#38B764"
    function orderStatusColor(kind: string): color {
        switch (kind) {
        case "pending":
            return orange;
        case "paid":
            return orderPaid;
        case "refunded":
            return red;
        }
        return mutedText;
    }
}
