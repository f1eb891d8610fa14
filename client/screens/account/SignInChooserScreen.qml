import QtQuick
import Tavrix.Screens

// "登录": the four ways to an account on this device.
Item {
    id: screen

    required property AccountFormViewModel vm

    // The back arrow.
    signal closeRequested

    objectName: "signIn"

    FormPage {
        width: Ui.canvasWidth
        height: Ui.canvasHeight
        objectPrefix: "signIn"
        title: "登录"
        onCloseRequested: screen.closeRequested()

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "请选择登录方式"
            color: Theme.secondaryText
            font.pixelSize: Theme.fontBody
        }

        SignInOption {
            objectName: "signIn.guest"
            title: "游客模式入口"
            subtitle: "恢复之前的游客账号及数据"
            icon: "icons/person_outline.svg"
            onTapped: screen.vm.guestTapped()
        }
        SignInOption {
            objectName: "signIn.account"
            title: "账号登录"
            subtitle: "用户名 / 手机号 / 邮箱 + 密码"
            icon: "icons/login.svg"
            onTapped: screen.vm.accountLoginTapped()
        }
        SignInOption {
            objectName: "signIn.recover"
            title: "忘记密码"
            subtitle: "通过手机号 / 邮箱验证码重置密码"
            icon: "icons/lock_reset.svg"
            onTapped: screen.vm.codeLoginTapped()
        }
        SignInOption {
            objectName: "signIn.register"
            title: "注册账号"
            subtitle: "创建新账号（单设备限一次）"
            icon: "icons/person_add.svg"
            onTapped: screen.vm.registerTapped()
        }
    }
}
