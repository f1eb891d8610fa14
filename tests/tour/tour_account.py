"""The tour of buying a plan and of the ways to an account, in the real program.

A guest whose free trial is over taps connect -> the plan-expired prompt ->
the purchase tab -> a plan -> the payment confirmation -> 立即支付: the
payment page opens in the "browser" (a test URL handler that fetches it, which
the simulator takes as paid) -> the plan is valid and connecting works.
Then the ways to an account, which show after each sign-out: a failed and a
good password sign-in through the chooser, password recovery (a code
sign-in, a new password in the account settings, sign-in with it),
registration of a new e-mail account, and the guest entry back to the guest
account. A screenshot of each page goes to build/screenshots/tour/.
"""

import datetime
import json
import unittest
import urllib.request

import tourlib
from tourlib import wait_until

CHOOSER = "account/SignInChooserScreen"
PASSWORD_PAGE = "account/AccountLoginScreen"
CODE_PAGE = "account/CodeLoginScreen"
REGISTER_PAGE = "account/RegisterScreen"


class AccountTour(unittest.TestCase):
    def test_tour(self):
        with tourlib.Stack() as stack:
            self.stack = stack
            self.opened = stack.install_url_handler()
            # Every guest made from now on starts with its trial over.
            stack.sim.post("/_sim/guests", {"trial_seconds": -3600})
            app = stack.start_desktop()
            self.app = app
            app.accept_agreement()
            self.buy_a_plan()
            self.connect_with_the_new_plan()
            self.sign_out()
            self.password_sign_in()
            self.sign_out()
            self.code_sign_in()
            self.set_new_password()
            self.sign_out()
            self.register()
            self.sign_out()
            self.guest_entry()

    # ---- helpers ----

    def chooser_shown(self):
        self.app.wait_page(CHOOSER)
        self.app.wait_visible("signIn.account")

    def type(self, name, text):
        self.app.ok(cmd="type", name=name + ".field", text=text)

    def plan_days_left(self):
        line = self.app.text_of("settings.planLine") or ""
        try:
            until = datetime.datetime.strptime(line, "%Y-%m-%d %H:%M:%S")
        except ValueError:
            return -1
        return (until - datetime.datetime.now()).days

    def user_name(self):
        return self.app.text_of("settings.userName")

    # ---- steps ----

    def buy_a_plan(self):
        app = self.app
        app.click("home.connectButton")
        app.wait_visible("planExpired.buy")
        app.click("planExpired.buy")
        app.wait_state("tab", 1)
        app.wait_visible("purchase.plan.monthly")
        app.click("purchase.plan.monthly")
        app.screenshot("account_01_purchase")
        app.click("purchase.payButton")
        app.wait_page("paymentConfirm")
        app.wait_visible("paymentConfirm.payButton")
        wait_until(lambda: app.visible("paymentConfirm.method.0"), 10, what="the pay methods")
        self.assertIn("月卡", app.texts())
        app.screenshot("account_02_payment_confirm")
        app.click("paymentConfirm.payButton")
        app.wait_toast("已打开支付页面，正在等待支付结果")
        checkout = wait_until(lambda: [u for u in self.opened() if "/pay/checkout" in u], 10,
                              what="the payment page to open")
        self.assertTrue(checkout[0].startswith(self.stack.sim.base_url), checkout)
        app.back_to_root()

    def connect_with_the_new_plan(self):
        app = self.app
        # The settings header shows the month bought once the order is paid
        # and the profile reloaded.
        app.click("nav.tab.settings")
        wait_until(lambda: self.plan_days_left() >= 29, 30,
                   what="the paid plan (now %r)" % app.text_of("settings.planLine"))
        app.screenshot("account_03_paid_plan")
        app.click("nav.tab.home")
        app.wait_visible("home.connectButton")
        app.click("home.connectButton")
        app.wait_state("vpnStatus", "connected", 30)
        self.assertFalse(app.visible("planExpired.buy"))
        app.click("home.connectButton")
        app.wait_state("vpnStatus", "disconnected", 20)

    def password_sign_in(self):
        app = self.app
        self.chooser_shown()
        for text in ("请选择登录方式", "游客模式入口", "账号登录", "忘记密码", "注册账号"):
            self.assertIn(text, app.texts())
        app.screenshot("account_04_sign_in_chooser")

        # A wrong password: the message shows and both pages stay.
        app.click("signIn.account")
        app.wait_page(PASSWORD_PAGE)
        self.type("accountLogin.account", "demo")
        self.type("accountLogin.password", "not-the-password")
        app.click("accountLogin.submit")
        wait_until(lambda: app.state().get("toast") not in (None, ""), 15,
                   what="the sign-in failure")
        self.assertEqual(app.state()["pages"], [CHOOSER, PASSWORD_PAGE])
        self.assertEqual(self.user_name(), "未登录")
        # The eye shows the password and hides it again.
        self.assertEqual(app.text_of("accountLogin.password.field"), "•" * 16)
        app.click("accountLogin.eye")
        wait_until(lambda: app.text_of("accountLogin.password.field") == "not-the-password", 5,
                   what="the password in clear text")
        app.screenshot("account_05_password_login")
        app.click("accountLogin.eye")
        wait_until(lambda: app.text_of("accountLogin.password.field") == "•" * 16, 5,
                   what="the password hidden again")

        # Leaving the page drops what was typed; the right password signs in
        # and closes both pages.
        app.click("accountLogin.back")
        app.wait_page(CHOOSER)
        app.click("signIn.account")
        app.wait_page(PASSWORD_PAGE)
        self.assertEqual(app.text_of("accountLogin.account.field"), "")
        self.type("accountLogin.account", "demo")
        self.type("accountLogin.password", "demo123456")
        app.click("accountLogin.submit")
        app.wait_state("pages", [])
        wait_until(lambda: self.user_name() == "demo", 10,
                   what="the member's name (now %r)" % self.user_name())
        self.assertEqual(app.state()["tab"], 2)

    def sign_out(self):
        app = self.app
        app.click("nav.tab.settings")
        app.click("settings.profileButton")
        app.wait_page("settings/AccountSettingsScreen")
        app.wait_visible("accountSettings.signOut")
        app.click("accountSettings.signOut")
        app.wait_visible("confirm.ok")
        app.click("confirm.ok")
        # Signing out leaves the chooser over the settings tab.
        wait_until(lambda: self.user_name() == "未登录", 15, what="the signed-out header")
        app.wait_state("pages", [CHOOSER])

    def code_sign_in(self):
        app = self.app
        self.chooser_shown()
        app.click("signIn.recover")
        app.wait_page(CODE_PAGE)
        app.wait_visible("codeLogin.send")
        self.assertEqual(app.text_of("codeLogin.send.label"), "发送验证码")
        app.click("codeLogin.submit")
        app.wait_toast("请填写手机号或邮箱及验证码")

        self.type("codeLogin.account", "demo@tavrix.test")
        app.click("codeLogin.send")
        app.wait_toast("验证码已发送")
        wait_until(lambda: app.text_of("codeLogin.send.label") in ("60s", "59s"), 5,
                   what="the countdown (now %r)" % app.text_of("codeLogin.send.label"))
        # Pressed again during the countdown, it sends nothing.
        requests_before = self.code_requests()
        app.click("codeLogin.send")
        self.type("codeLogin.code", "123456")
        app.screenshot("account_06_code_login")
        self.assertEqual(self.code_requests(), requests_before)
        app.click("codeLogin.submit")
        app.wait_toast("验证成功，已登录")
        app.wait_state("pages", [])
        wait_until(lambda: self.user_name() not in ("未登录", "游客账号"), 10,
                   what="the member's name")

    def set_new_password(self):
        """After a code sign-in the account settings set a new password;
        the app signs out and the new password signs in."""
        app = self.app
        app.click("nav.tab.settings")
        app.click("settings.profileButton")
        app.wait_page("settings/AccountSettingsScreen")
        app.click("accountSettings.password")
        app.wait_page("settings/ChangePasswordScreen")
        self.type("changePassword.password", "recovered-123")
        self.type("changePassword.confirmation", "recovered-123")
        app.click("changePassword.submit")
        app.wait_toast("密码修改成功，请重新登录")
        wait_until(lambda: self.user_name() == "未登录", 15, what="the sign-out after the change")
        app.wait_state("pages", [])
        app.click("settings.profileButton")
        self.chooser_shown()
        app.click("signIn.account")
        app.wait_page(PASSWORD_PAGE)
        self.type("accountLogin.account", "demo@tavrix.test")
        self.type("accountLogin.password", "recovered-123")
        app.click("accountLogin.submit")
        app.wait_state("pages", [])
        wait_until(lambda: self.user_name() == "demo", 10, what="the member signed in again")

    def code_requests(self):
        with urllib.request.urlopen(self.stack.sim.base_url + "/_sim/requests",
                                    timeout=10) as reply:
            return sum(1 for entry in json.loads(reply.read())
                       if "/api/user/code" in json.dumps(entry))

    def register(self):
        app = self.app
        self.chooser_shown()
        app.click("signIn.register")
        app.wait_page(REGISTER_PAGE)
        app.wait_visible("register.submit")
        for text in ("创建新账号", "注册后可保护您的套餐与账号数据", "已有账号？", "已注册账号登录",
                     "游客模式登录"):
            self.assertIn(text, app.texts())
        self.type("register.email", "new-member@tavrix.test")
        self.type("register.password", "tour-password")
        self.type("register.confirm", "tour-passw0rd")
        app.click("register.submit")
        app.wait_toast("两次密码不一致")
        self.assertEqual(app.text_of("register.password.field"), "•" * 13)
        app.screenshot("account_07_register")

        app.click("register.back")
        app.wait_page(CHOOSER)
        app.click("signIn.register")
        app.wait_page(REGISTER_PAGE)
        self.type("register.email", "new-member@tavrix.test")
        self.type("register.password", "tour-password")
        self.type("register.confirm", "tour-password")
        app.click("register.submit")
        app.wait_toast("注册成功，已自动登录")
        app.wait_state("pages", [])
        wait_until(lambda: self.user_name() not in ("未登录", "游客账号"), 10,
                   what="the new member's name")

    def guest_entry(self):
        app = self.app
        self.chooser_shown()
        app.click("signIn.guest")
        app.wait_state("pages", [])
        wait_until(lambda: self.user_name() == "游客账号", 15, what="the guest account back")
        app.screenshot("account_08_guest_again")


if __name__ == "__main__":
    unittest.main()
