"""The line picker on a machine without sing-box, in the real program.

The service finds OpenVPN only (no sing-box next to it, none installed): the
server's default line needs sing-box, so the line chosen for the user is the
first OpenVPN line; the picker greys the sing-box lines and tags them
需安装 sing-box; a tap on one says what to install and keeps the page open;
the chosen line connects (the server's load-balanced pick, a sing-box line,
is passed over). Screenshots go to build/screenshots/tour/ (lines_*).
"""

import sys
import unittest

import tourlib
from tourlib import wait_until

SINGBOX_LINES = (102, 301)
OPENVPN_LINES = (101, 201, 302, 401)
MISSING = ("此线路需要 sing-box 引擎，本机尚未安装。请安装 sing-box 官方提供的 Debian "
           "软件包后重试，或选择其他线路")
SINGBOX_DEFAULT = {
    "code": 200,
    "msg": "success",
    "data": {"default_node": {"id": 301, "name": "美国 01", "level": 0,
                              "protocol_type": "v2ray_subscribe"}},
}


class LinesTour(unittest.TestCase):
    def test_tour(self):
        with tourlib.Stack(engine_wait_ms=3000, singbox=False) as stack:
            stack.sim.post("/_sim/faults", {"path": "/api/server/node/default",
                                            "envelope": SINGBOX_DEFAULT})
            app = stack.start_desktop()
            app.accept_agreement()
            wait_until(lambda: app.text_of("home.lineName") == "香港 01", 20,
                       what="the first OpenVPN line in place of the sing-box default")
            app.screenshot("lines_01_home_openvpn_line")
            self.picker_marks_singbox_lines(app)
            self.connect_and_disconnect(app)

    def picker_marks_singbox_lines(self, app):
        app.click("home.lineCard")
        app.wait_visible("lines.title")
        for node in SINGBOX_LINES:
            app.wait_visible("lines.row.%d.engineTag" % node)
        for node in OPENVPN_LINES:
            self.assertTrue(app.visible("lines.row.%d" % node), node)
            self.assertFalse(app.visible("lines.row.%d.engineTag" % node), node)
        self.assertIn("需安装 sing-box", app.texts())
        app.screenshot("lines_02_picker_without_singbox")
        app.click("lines.row.301")
        app.wait_toast(MISSING)
        self.assertEqual(app.state()["pages"], ["lines"])
        self.assertEqual(app.text_of("home.lineName"), "香港 01")
        app.screenshot("lines_03_singbox_line_tapped")
        self.assertTrue(app.back()["ok"])
        app.wait_state("pages", [])

    def connect_and_disconnect(self, app):
        wait_until(lambda: app.state().get("toast") is None, 10, what="the message gone")
        app.click("home.connectButton")
        app.wait_state("vpnStatus", "connected", 30)
        self.assertEqual(app.text_of("home.lineName"), "香港 01")
        app.screenshot("lines_04_connected_openvpn_line")
        app.click("home.connectButton")
        app.wait_state("vpnStatus", "disconnected", 20)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
