"""The tour of the home screen and the line picker in the real program.

First start -> agreement -> home -> connect -> connected with the elapsed
time ticking -> disconnect -> line picker -> another line -> home shows it;
an expired plan -> the plan-expired dialog; a start that times out -> the
congestion prompt; a second start goes straight to home. A screenshot of
each step goes to build/screenshots/tour/.
"""

import os
import signal
import sys
import time
import unittest

import tourlib
from tourlib import wait_until

EXPIRED_PROFILE = {
    "code": 200,
    "msg": "success",
    "data": {
        "id": 1, "is_guest": 1, "user_type": 1, "username": "guest",
        "free_trial_expired": "2020-01-01 00:00:00",
        "vip_basic_expired": "null", "vip_high_expired": "null",
    },
}


class HomeTour(unittest.TestCase):
    def test_tour(self):
        with tourlib.Stack(engine_wait_ms=3000) as stack:
            app = stack.start_desktop()
            self.first_start(app)
            self.connect_and_disconnect(app)
            self.pick_another_line(app)
            self.reconnect(stack, app)
            self.expired_plan(stack, app)
            self.timed_out_start(stack, app)
            self.second_start(stack)

    def first_start(self, app):
        app.wait_visible("agreement.accept")
        self.assertIn("温馨提示", app.texts())
        self.assertEqual(app.state()["pages"], ["agreement"])
        app.screenshot("01_agreement")
        app.click(text="同意并继续")
        app.wait_visible("home.connectButton")
        # The guest session and the lines arrive.
        wait_until(lambda: app.text_of("home.lineName") not in (None, "请选择线路"), 20,
                   what="a selected line")
        self.assertEqual(app.state()["tab"], 0)
        self.assertEqual(app.state()["pages"], [])
        self.assertEqual(app.text_of("home.connectButton"), "未连接")
        app.screenshot("02_home")

    def reconnect(self, stack, app):
        """On an OpenVPN line the engine restarts its connection (as OpenVPN
        does after a lost peer or a network change): the control shows
        重试中(1), then the elapsed time again, counted from the first
        connection."""
        app.click("home.connectButton")
        app.wait_state("vpnStatus", "connected", 30)
        pid = stack.engine_pid()
        with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
            self.assertIn(b"openvpn", cmdline.read(), "the picked line runs OpenVPN")
        before = wait_until(lambda: self.elapsed(app), 5, what="the elapsed time")
        os.kill(pid, signal.SIGUSR1)
        wait_until(lambda: app.text_of("home.connectButton") == "重试中(1)", 10,
                   what="重试中(1)")
        self.assertEqual(app.state()["vpnStatus"], "reconnecting")
        app.screenshot("06b_reconnecting")
        app.wait_state("vpnStatus", "connected", 20)
        again = wait_until(lambda: self.elapsed(app), 5, what="the elapsed time")
        self.assertGreater(again, before, "the connected time is kept")
        app.screenshot("06c_reconnected")
        app.click("home.connectButton")
        app.wait_state("vpnStatus", "disconnected", 20)

    def connect_and_disconnect(self, app):
        app.click("home.connectButton")
        app.wait_state("vpnStatus", "connected", 30)
        first = wait_until(lambda: self.elapsed(app), 5, what="the elapsed time")
        app.screenshot("03_connected")
        time.sleep(2.2)
        later = self.elapsed(app)
        self.assertIsNotNone(later)
        self.assertGreater(later, first, "the elapsed time ticks")
        app.screenshot("04_connected_later")
        app.click("home.connectButton")
        app.wait_state("vpnStatus", "disconnected", 20)
        wait_until(lambda: app.text_of("home.connectButton") == "未连接", 5, what="未连接")

    @staticmethod
    def elapsed(app):
        caption = app.text_of("home.connectButton") or ""
        parts = caption.split(":")
        if len(parts) < 2 or not all(p.isdigit() for p in parts):
            return None
        seconds = 0
        for part in parts:
            seconds = seconds * 60 + int(part)
        return seconds

    def pick_another_line(self, app):
        before = app.text_of("home.lineName")
        app.click("home.lineCard")
        app.wait_visible("lines.title")
        self.assertEqual(app.state()["pages"], ["lines"])
        app.screenshot("05_line_picker")
        texts = app.texts()
        self.assertIn("选择线路", texts)
        self.assertIn("普通线路", texts)
        # Another ordinary line than the current one.
        target = None
        for node in (201, 101, 301, 401, 302):
            row = app.find("lines.row.%d" % node)
            if row and row["visible"]:
                target = node
                break
        self.assertIsNotNone(target)
        app.click("lines.row.%d" % target)
        app.wait_state("pages", [])
        after = wait_until(lambda: app.text_of("home.lineName"), 5)
        self.assertNotEqual(after, before)
        app.screenshot("06_home_new_line")
        # Back on an empty stack answers an error; the picker's back arrow pops.
        self.assertFalse(app.back()["ok"])
        app.click("home.lineCard")
        app.wait_visible("lines.back")
        self.assertTrue(app.back()["ok"])
        app.wait_state("pages", [])

    def expired_plan(self, stack, app):
        stack.sim.post("/_sim/faults", {"path": "/api/user/profile/query",
                                        "envelope": EXPIRED_PROFILE})
        # Entering 设置 refreshes the profile.
        app.click("nav.tab.settings")
        app.wait_state("tab", 2)
        time.sleep(1.0)
        app.click("nav.tab.home")
        app.wait_state("tab", 0)
        app.wait_visible("home.connectButton")
        app.click("home.connectButton")
        app.wait_visible("planExpired.buy")
        self.assertEqual(app.state()["pages"], ["planExpired"])
        self.assertIn("当前使用时效已过期，请立即购买。", app.texts())
        app.screenshot("07_plan_expired")
        app.click("planExpired.buy")
        app.wait_state("tab", 1)
        self.assertEqual(app.state()["pages"], [])
        self.assertEqual(app.state()["vpnStatus"], "disconnected")
        stack.sim.delete("/_sim/faults")
        app.click("nav.tab.settings")
        app.wait_state("tab", 2)
        time.sleep(1.0)
        app.click("nav.tab.home")
        app.wait_visible("home.connectButton")

    def timed_out_start(self, stack, app):
        stack.engine("hang")
        app.click("home.connectButton")
        app.wait_visible("congestion.switch", timeout=40)
        # The failed attempt reports error and then settles to disconnected.
        self.assertIn(app.state()["vpnStatus"], ("error", "disconnected"))
        self.assertIn("线路拥挤", app.texts())
        self.assertEqual(app.state()["pages"], ["congestion"])
        app.screenshot("08_congestion")
        self.assertTrue(app.back()["ok"])
        app.wait_state("pages", [])
        stack.engine("connect")

    def second_start(self, stack):
        app = stack.start_desktop()
        app.wait_visible("home.connectButton", timeout=20)
        self.assertFalse(app.visible("agreement.accept"))
        self.assertEqual(app.state()["pages"], [])
        wait_until(lambda: app.text_of("home.lineName") not in (None, "请选择线路"), 20,
                   what="a selected line")
        app.screenshot("09_second_start")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
