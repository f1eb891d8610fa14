import QtQuick
import Tavrix.Screens

// 修改密码: the new password twice.
FormPage {
    id: page

    required property ChangePasswordViewModel vm

    title: "修改密码"
    objectPrefix: "changePassword"

    FormCard {
        InputBox {
            id: password

            objectName: "changePassword.password"
            hint: "新密码"
            hidden: true
        }
        InputBox {
            id: confirmation

            objectName: "changePassword.confirmation"
            hint: "确认新密码"
            hidden: true
        }
        PillButton {
            width: parent.width
            objectName: "changePassword.submit"
            label: "确认修改"
            onTapped: page.vm.submit(password.text, confirmation.text)
        }
    }
}
