"""The tour of the settings tab and the pages it opens, in the real program.

Settings tab -> daily sign-in (sign in, then the signed-in dialog) ->
invitation centre (from the settings row and the purchase tab's banner) ->
user name page -> account settings -> binding an e-mail
address with a code -> the mobile and password pages -> the deletion
confirmation (cancelled) -> orders and an order's detail -> devices, unbinding
another machine -> the support chat (through a test URL handler) -> account
protection -> app info with an update check and a forced update -> sign-out.
A screenshot of each page and dialog goes to build/screenshots/tour/.
"""

import json
import os
import unittest
import urllib.request

import tourlib
from tourlib import wait_until

EMAIL = "tour@tavrix.test"

class SettingsTour(unittest.TestCase):
    def test_tour(self):
        with tourlib.Stack() as stack:
            self.stack = stack
            self.opened = stack.install_url_handler()
            app = stack.start_desktop()
            self.app = app
            app.accept_agreement()
            self.settings_tab()
            self.daily_sign_in()
            self.invite_centre()
            self.user_name_page()
            self.account_settings_and_binding()
            self.orders()
            self.devices()
            self.support_chat()
            self.account_protection()
            self.app_info_and_updates()
            self.sign_out()

    # ---- helpers ----

    def sim_call(self, path, fields):
        data = "&".join("%s=%s" % (k, urllib.request.quote(v)) for k, v in fields.items())
        request = urllib.request.Request(self.stack.sim.base_url + path, data=data.encode(),
                                         method="POST")
        request.add_header("Content-Type", "application/x-www-form-urlencoded")
        with urllib.request.urlopen(request, timeout=10) as reply:
            return json.loads(reply.read())

    # ---- steps ----

    def settings_tab(self):
        app = self.app
        app.click("nav.tab.settings")
        app.wait_visible("settings.userName")
        self.assertEqual(app.text_of("settings.userName"), "游客账号")
        texts = app.texts()
        for label in ("签到领奖励", "修改用户名", "邀请中心", "订单信息", "管理在线设备", "客服支持",
                      "软件防丢失", "关于我们"):
            self.assertIn(label, texts)
        app.screenshot("settings_01_tab")
        # The last desktop rows lie below the fold of the list.
        for name in ("settings.autostart", "settings.autoConnect", "settings.exportLogs"):
            self.assertIsNotNone(app.find(name=name), name)

    def daily_sign_in(self):
        app = self.app
        app.click("settings.row.sign")
        app.wait_visible("dailySignIn.title")
        self.assertEqual(app.text_of("dailySignIn.title"), "每日签到")
        app.screenshot("settings_02_sign_in")
        app.click("dailySignIn.button")
        app.wait_toast("签到成功！获得60分钟免费加速时间")
        app.wait_hidden("dailySignIn.title")
        app.click("settings.row.sign")
        app.wait_visible("dailySignIn.title")
        self.assertEqual(app.text_of("dailySignIn.title"), "今日已签到")
        self.assertIn("我知道了", app.texts())
        app.screenshot("settings_03_signed_in")
        app.click("dailySignIn.button")
        app.wait_hidden("dailySignIn.title")

    def invite_centre(self):
        app = self.app
        app.click("settings.row.invite")
        app.wait_page("rewards/InviteCentreScreen")
        app.wait_visible("invite.copyCode")
        self.assertIn("邀请好友得时长", app.texts())
        app.screenshot("settings_04_invite")
        app.click("invite.copyCode")
        app.wait_toast("已复制")
        app.click("invite.back")
        wait_until(lambda: not app.state()["pages"], 10, what="the invite page to close")
        # The purchase tab's banner opens the same page.
        app.click("nav.tab.purchase")
        app.wait_visible("purchase.inviteBanner")
        app.click("purchase.inviteBanner")
        app.wait_page("rewards/InviteCentreScreen")
        app.wait_visible("invite.copyCode")
        app.screenshot("settings_04b_invite_from_purchase")
        app.click("invite.back")
        wait_until(lambda: not app.state()["pages"], 10, what="the invite page to close")
        app.click("nav.tab.settings")
        app.wait_visible("settings.userName")

    def user_name_page(self):
        app = self.app
        app.click("settings.row.username")
        app.wait_page("settings/ChangeUsernameScreen")
        app.wait_visible("changeUsername.submit")
        app.screenshot("settings_05_user_name")
        app.back_to_root()

    def account_settings_and_binding(self):
        app = self.app
        app.click("settings.profileButton")
        app.wait_page("settings/AccountSettingsScreen")
        app.wait_visible("accountSettings.signOut")
        app.screenshot("settings_06_account_settings")

        app.click("accountSettings.password")
        app.wait_toast("请先绑定手机号或邮箱")

        app.click("accountSettings.email")
        app.wait_page("settings/BindContactScreen")
        app.wait_visible("bind.target")
        app.ok(cmd="type", name="bind.target.field", text=EMAIL)
        app.click("bind.send")
        app.wait_toast("验证码已发送")
        wait_until(lambda: any(t.endswith("s") and t[:-1].isdigit() for t in app.texts()), 5,
                   what="the countdown")
        app.ok(cmd="type", name="bind.code.field", text="123456")
        app.screenshot("settings_07_bind_email")
        app.click("bind.confirm")
        app.wait_toast("绑定成功")
        app.wait_page("settings/AccountSettingsScreen")

        app.click("accountSettings.mobile")
        app.wait_page("settings/BindContactScreen")
        app.wait_visible("bind.target")
        app.screenshot("settings_08_bind_mobile")
        app.back()
        app.wait_page("settings/AccountSettingsScreen")

        app.click("accountSettings.password")
        app.wait_page("settings/ChangePasswordScreen")
        app.wait_visible("changePassword.submit")
        app.screenshot("settings_09_change_password")
        app.back()
        app.wait_page("settings/AccountSettingsScreen")

        app.click("accountSettings.delete")
        app.wait_visible("confirm.title")
        self.assertEqual(app.text_of("confirm.text"), "账号注销后不可恢复，确认继续？")
        app.screenshot("settings_10_delete_confirm")
        app.click("confirm.cancel")
        app.wait_hidden("confirm.title")
        app.back_to_root()

    def orders(self):
        app = self.app
        paid = json.loads(self.stack.sim.post("/_sim/orders", {"account": EMAIL, "state": "paid"}))
        self.stack.sim.post("/_sim/orders", {"account": EMAIL, "state": "pending"})
        app.click("settings.row.orders")
        app.wait_page("rewards/OrdersScreen")
        card = "orders.order.%s" % paid["order_id"]
        app.wait_visible(card)
        self.assertIn("已支付", app.texts())
        self.assertIn("待支付", app.texts())
        app.screenshot("settings_11_orders")
        app.click(card)
        app.wait_page("rewards/OrderDetailScreen")
        app.wait_visible("orderDetail.copy")
        app.screenshot("settings_12_order_detail")
        app.back_to_root()

    def devices(self):
        app = self.app
        # The same account signed in on another machine.
        code = self.sim_call("/api/user/code", {"account": EMAIL, "action": "login"})
        self.sim_call("/api/user/login", {"account": EMAIL, "code_uuid": code["data"]["code_uuid"],
                                          "verify_code": "123456", "os": "pc",
                                          "device_uuid": "tour-laptop"})
        app.click("settings.row.devices")
        app.wait_page("settings/DevicesScreen")
        app.wait_visible("devices.unbind.tour-laptop")
        self.assertIn("本机", app.texts())
        self.assertIn("不可解绑本机设备", app.texts())
        app.screenshot("settings_13_devices")
        app.click("devices.unbind.tour-laptop")
        app.wait_visible("confirm.title")
        app.screenshot("settings_14_unbind_confirm")
        app.click("confirm.ok")
        app.wait_toast("设备已解绑")
        app.wait_hidden("devices.unbind.tour-laptop")
        app.back_to_root()

    def support_chat(self):
        app = self.app
        before = len(self.opened())
        app.click("settings.row.support")
        wait_until(lambda: len(self.opened()) > before, 10, what="the chat page to open")
        url = self.opened()[-1]
        self.assertTrue(url.startswith("file://"), url)
        self.assertTrue(url.endswith("/meiqia/chatlink.html"), url)
        copy = self.stack.path("xdg", "Tavrix", "Tavrix加速器", "meiqia", "chatlink.html")
        self.assertTrue(os.path.exists(copy), copy)

    def account_protection(self):
        app = self.app
        app.click("settings.row.antiloss")
        app.wait_page("rewards/AccountProtectionScreen")
        app.wait_visible("protection.phone")
        app.screenshot("settings_15_account_protection")
        app.click("protection.later")
        wait_until(lambda: not app.state()["pages"], 10, what="the protection page to close")

    def app_info_and_updates(self):
        app = self.app
        app.click("settings.row.about")
        app.wait_page("rewards/AppInfoScreen")
        app.wait_visible("appInfo.checkUpdate")
        self.assertIn("测试环境", app.texts())
        app.screenshot("settings_16_app_info")
        app.click("appInfo.checkUpdate")
        app.wait_visible("update.title")
        self.assertEqual(app.text_of("update.title"), "发现新版本")
        app.screenshot("settings_17_update")
        before = len(self.opened())
        app.click("update.update")
        wait_until(lambda: len(self.opened()) > before, 10, what="the download page to open")
        self.assertIn("/download?version=1.0.1", self.opened()[-1])

        self.stack.sim.post("/_sim/faults", {
            "path": "/api/app/version/latest",
            "envelope": {"code": 200, "msg": "success",
                         "data": {"version": "2.0.0", "force_update": "1"}}})
        app.wait_hidden("update.title")
        app.click("appInfo.checkUpdate")
        app.wait_visible("update.title")
        self.assertEqual(app.text_of("update.title"), "发现强制更新")
        app.screenshot("settings_18_forced_update")
        app.click("update.close")
        app.wait_hidden("update.title")
        self.stack.sim.delete("/_sim/faults")
        app.back_to_root()

    def sign_out(self):
        app = self.app
        app.click("settings.profileButton")
        app.wait_page("settings/AccountSettingsScreen")
        app.click("accountSettings.signOut")
        app.wait_visible("confirm.title")
        self.assertEqual(app.text_of("confirm.text"), "确认退出当前账号？")
        app.screenshot("settings_19_sign_out_confirm")
        app.click("confirm.ok")
        # Signed out, the ways to an account show over the settings tab.
        app.wait_page("account/SignInChooserScreen")
        app.wait_visible("signIn.guest")
        app.back_to_root()
        wait_until(lambda: app.text_of("settings.userName") == "未登录", 15,
                   what="the signed-out header")
        self.assertIn("暂无套餐", app.texts())
        self.assertIn("注册并激活账号", app.texts())
        app.screenshot("settings_20_signed_out")
        app.click("settings.profileButton")
        app.wait_page("account/SignInChooserScreen")
        app.back_to_root()


if __name__ == "__main__":
    unittest.main()
