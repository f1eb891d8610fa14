import QtQuick
import Tavrix.Screens

// 邀请中心: the invitation code, the rule and the two copy buttons.
FormPage {
    id: page

    required property InviteViewModel vm

    title: "邀请中心"
    objectPrefix: "invite"

    FormCard {
        Text {
            objectName: "invite.heading"
            text: page.vm.heading
            color: Theme.text
            font.pixelSize: Theme.fontTitle
            font.bold: true
        }
        InfoRow {
            objectName: "invite.code"
            label: "我的邀请码"
            value: page.vm.inviteCode
        }
        InfoRow {
            objectName: "invite.rule"
            label: "邀请规则"
            value: page.vm.ruleText
        }
        PillButton {
            width: parent.width
            objectName: "invite.copyCode"
            label: "复制邀请码"
            onTapped: page.vm.copyCode()
        }
        PillButton {
            width: parent.width
            objectName: "invite.copyLink"
            label: "分享链接邀请好友"
            onTapped: page.vm.copyLink()
        }
    }
}
