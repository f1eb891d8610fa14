import QtQuick
import Tavrix.Screens

// The screens' button: a pill (or a box with `cornerRadius`) with a centred
// label, the whole shape taking taps. `variant` picks its colours, `size` its
// height and type; a prompt's button passes the prompt scale as `unit`, which
// scales the height, the type and the label's side room. An inactive button
// (`active: false`: a code button counting down, a payment not ready) takes no
// taps and draws in its pale colour; a button merely under a modal prompt
// keeps its colours.
//
// Variants: Primary (white on green), Outlined (green on white, green
// border), Secondary (grey on white, grey border), Danger (white on red),
// DangerOutlined (red on white, red border), Light (green on white, for a green ground), Glass (light ink on a see-through
// white, for a green ground). Sizes: Small (30 high, 13 regular), Regular (48,
// 16 bold), Large (52, 18 bold, with a soft shadow and a dimmed, smaller look
// while held).
Rectangle {
    id: button

    enum Variant {
        Primary,
        Outlined,
        Secondary,
        Danger,
        DangerOutlined,
        Light,
        Glass
    }
    enum Size {
        Small,
        Regular,
        Large
    }

    property string label
    property int variant: PillButton.Primary
    property int size: PillButton.Regular
    // The prompt scale (Ui.dialogScale) for a prompt's button, else 1.
    property real unit: 1
    property real fontSize: size === PillButton.Large ? Theme.fontTitle : size === PillButton.Small ? Theme.fontSmall : Theme.fontButton
    property bool bold: size !== PillButton.Small
    // The label on up to two lines across the button, then an ellipsis.
    property bool wraps: false
    // Below zero: a pill, whatever the height.
    property real cornerRadius: -1
    // An image left of the label; the two start `contentInset` from the left
    // edge, or sit centred when it is below zero.
    property url icon
    property real contentInset: -1
    readonly property real labelHeight: labelText.implicitHeight
    readonly property real iconRowHeight: Math.max(iconImage.height, labelText.implicitHeight)
    property bool active: true
    readonly property bool pressed: tap.pressed

    property color fillColor: {
        switch (variant) {
        case PillButton.Outlined:
        case PillButton.Secondary:
        case PillButton.DangerOutlined:
        case PillButton.Light:
            return "white";
        case PillButton.Danger:
            return Theme.red;
        case PillButton.Glass:
            return Qt.rgba(1, 1, 1, 0.22);
        }
        if (active)
            return Theme.green;
        return size === PillButton.Large ? Qt.rgba(Theme.green.r, Theme.green.g, Theme.green.b, 0.5) : Theme.greenDisabled;
    }
    property color labelColor: {
        switch (variant) {
        case PillButton.Outlined:
        case PillButton.Light:
            return Theme.green;
        case PillButton.Secondary:
            return Theme.secondaryText;
        case PillButton.DangerOutlined:
            return Theme.red;
        case PillButton.Glass:
            return Theme.headerInk;
        }
        return "white";
    }
    property color borderColor: {
        switch (variant) {
        case PillButton.Outlined:
            return Theme.green;
        case PillButton.Secondary:
            return Theme.border;
        case PillButton.DangerOutlined:
            return Theme.red;
        case PillButton.Glass:
            return Qt.rgba(1, 1, 1, 0.6);
        }
        return "transparent";
    }

    signal tapped

    implicitWidth: labelText.implicitWidth + 24 * unit
    implicitHeight: (size === PillButton.Large ? 52 : size === PillButton.Small ? 30 : 48) * unit
    // Just under half the height: Qt's software renderer leaves stray pixels
    // at the ends of an exact pill.
    radius: cornerRadius >= 0 ? cornerRadius : height / 2 - 0.5
    color: fillColor
    border.width: borderColor.a > 0 ? 1 : 0
    border.color: borderColor
    // A held large button dims and shrinks a little, easing in and out; a
    // caller's own opacity binding holds otherwise and changes at once.
    states: State {
        name: "held"
        when: button.size === PillButton.Large && tap.pressed && button.active

        PropertyChanges {
            button.opacity: 0.9
            button.scale: 0.97
        }
    }
    transitions: Transition {
        NumberAnimation {
            properties: "opacity,scale"
            duration: 140
        }
    }

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (button.active && button.enabled) button.tapped()

    Rectangle {
        // the large button's shadow, under the pill; an inactive button lies
        // flat (its pale fill would show the shadow through as a second pill)
        visible: button.size === PillButton.Large && button.active
        z: -1
        anchors.fill: parent
        anchors.topMargin: 6
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        anchors.bottomMargin: -4
        radius: height / 2 - 0.5
        color: Qt.rgba(0.23, 0.51, 0.96, 0.18)
    }

    Image {
        id: iconImage

        visible: String(button.icon) !== ""
        x: button.contentInset >= 0 ? button.contentInset : Math.round((button.width - width - 10 * button.unit - labelText.implicitWidth) / 2)
        // The icon and the label are a row centred in the height, the label
        // centred in the row.
        y: Math.round((button.height - button.iconRowHeight) / 2)
        width: visible ? 24 * button.unit : 0
        height: width
        source: button.icon
    }

    Text {
        id: labelText

        readonly property real room: 12 * button.unit

        objectName: button.objectName.length > 0 ? button.objectName + ".label" : ""
        // Centred by anchors, which keep it on whole pixels.
        anchors.horizontalCenter: iconImage.visible || button.wraps ? undefined : parent.horizontalCenter
        x: iconImage.visible ? iconImage.x + iconImage.width + 10 * button.unit : room
        y: iconImage.y + Math.round((button.iconRowHeight - height) / 2)
        anchors.verticalCenter: iconImage.visible ? undefined : parent.verticalCenter
        width: button.wraps ? button.width - 2 * room : implicitWidth
        height: button.wraps ? button.height : implicitHeight
        text: button.label
        color: button.labelColor
        // A prompt's type is rounded to whole pixels, as the prompts' texts are.
        font.pixelSize: button.wraps ? Math.round(button.fontSize * button.unit) : button.fontSize * button.unit
        font.bold: button.bold
        // One line: the item is the text's own size, placed by the anchors.
        horizontalAlignment: button.wraps ? Text.AlignHCenter : Text.AlignLeft
        verticalAlignment: button.wraps ? Text.AlignVCenter : Text.AlignTop
        wrapMode: button.wraps ? Text.Wrap : Text.NoWrap
        maximumLineCount: button.wraps ? 2 : 1
        elide: button.wraps ? Text.ElideRight : Text.ElideNone
    }

    TapHandler {
        id: tap

        enabled: button.active
        onTapped: button.tapped()
    }
}
