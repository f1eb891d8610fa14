import QtQuick
import Tavrix.Screens

// The daily sign-in card: the illustration, title and line in white on the
// green gradient, and the white button. A tap outside closes it.
Rectangle {
    id: dialog

    required property DailySignInViewModel vm
    readonly property real scale_: Ui.dialogScale(Window.width)

    signal closeRequested

    anchors.centerIn: parent
    width: 342 * scale_
    height: column.implicitHeight + 48 * scale_
    radius: Theme.radiusDialog * scale_
    gradient: Gradient {
        GradientStop { position: 0.0; color: Theme.greenLight }
        GradientStop { position: 1.0; color: Theme.greenDeep }
    }

    Column {
        id: column

        x: 24 * dialog.scale_
        y: 24 * dialog.scale_
        width: dialog.width - 48 * dialog.scale_
        spacing: 12 * dialog.scale_

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 160 * dialog.scale_
            height: 120 * dialog.scale_
            fillMode: Image.PreserveAspectFit
            source: Assets.url("assets/android/mipmap-xxhdpi/ic_sign_illustration.png")
        }
        Text {
            objectName: "dailySignIn.title"
            width: parent.width
            text: dialog.vm.title
            color: "white"
            font.pixelSize: Theme.fontHeadline * dialog.scale_
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            objectName: "dailySignIn.text"
            width: parent.width
            text: dialog.vm.text
            color: "white"
            opacity: 0.92
            font.pixelSize: Theme.fontBody * dialog.scale_
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item {
            width: 1
            height: 4 * dialog.scale_
        }
        PillButton {
            objectName: "dailySignIn.button"
            width: parent.width
            unit: dialog.scale_
            variant: PillButton.Light
            label: dialog.vm.buttonLabel
            opacity: dialog.vm.signing ? 0.7 : 1
            onTapped: dialog.vm.buttonTapped()
        }
    }
}
