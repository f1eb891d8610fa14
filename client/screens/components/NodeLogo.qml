import QtQuick
import Tavrix.Screens

// A line's logo, size x size: the network image of an http(s) address, or the
// default flag (also when the network image fails to load).
Item {
    id: logo

    property string address
    property real size: 36
    readonly property url fallback: Assets.logoUrl("")
    // The address that failed to load: the flag stands in for it only, so
    // the next line's logo loads again.
    property string failed

    implicitWidth: size
    implicitHeight: size
    clip: true

    Image {
        anchors.fill: parent
        source: logo.address === logo.failed ? logo.fallback : Assets.logoUrl(logo.address)
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: Math.ceil(logo.size * 3)
        asynchronous: source !== logo.fallback
        smooth: true
        antialiasing: true
        mipmap: true
        onStatusChanged: {
            if (status === Image.Error)
                logo.failed = logo.address;
        }
    }
}
