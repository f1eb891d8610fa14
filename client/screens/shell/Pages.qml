pragma Singleton
import QtQuick

// The pages the page stack can push, by name. A screen pushes one with
// `models.nav.push(name, args)`; the page gets `models` and `args`.
QtObject {
    readonly property var urls: ({
            "lines": Qt.resolvedUrl("../lines/LinePickerScreen.qml"),
            "paymentConfirm": Qt.resolvedUrl("../commerce/PaymentConfirmScreen.qml")
        })

    function url(name: string): url {
        return urls[name];
    }
}
