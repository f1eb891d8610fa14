pragma Singleton
import QtQuick

// The pages the page stack can push, by name. A screen pushes one with
// `models.nav.push(name, args)`; the page gets `models` and `args`.
QtObject {
    readonly property var urls: ({
            "lines": Qt.resolvedUrl("../lines/LinePickerScreen.qml"),
            "settings/AccountSettingsScreen": Qt.resolvedUrl("../settings/VmPage.qml"),
            "settings/ChangePasswordScreen": Qt.resolvedUrl("../settings/VmPage.qml"),
            "settings/BindContactScreen": Qt.resolvedUrl("../settings/VmPage.qml"),
            "settings/ChangeUsernameScreen": Qt.resolvedUrl("../settings/VmPage.qml"),
            "settings/DevicesScreen": Qt.resolvedUrl("../settings/VmPage.qml"),
            "rewards/InviteCentreScreen": Qt.resolvedUrl("../settings/VmPage.qml"),
            "rewards/OrdersScreen": Qt.resolvedUrl("../settings/VmPage.qml"),
            "rewards/OrderDetailScreen": Qt.resolvedUrl("../settings/VmPage.qml"),
            "rewards/AppInfoScreen": Qt.resolvedUrl("../settings/VmPage.qml"),
            "rewards/AccountProtectionScreen": Qt.resolvedUrl("../settings/VmPage.qml"),
            "paymentConfirm": Qt.resolvedUrl("../commerce/PaymentConfirmScreen.qml"),
            "account/SignInChooserScreen": Qt.resolvedUrl("../account/SignInChooserScreen.qml"),
            "account/AccountLoginScreen": Qt.resolvedUrl("../account/AccountLoginScreen.qml"),
            "account/RegisterScreen": Qt.resolvedUrl("../account/RegisterScreen.qml"),
            "account/CodeLoginScreen": Qt.resolvedUrl("../account/CodeLoginScreen.qml")
        })

    function url(name: string): url {
        return urls[name];
    }
}
