"""Runs the real desktop program for end-to-end tours and drives it.

A Stack starts the vendor API simulator, the real VPN service in console
mode (with the fake engine standing in for OpenVPN) and an X server
(Xvfb), and then starts and stops `tavrix_desktop` on them as often as a tour
needs; an Inspector talks to the running app over its test inspector socket.
Standard library only.

Paths come from the environment that CTest sets (TOUR_BIN_DIR,
TOUR_FAKE_ENGINE, TOUR_SCREENSHOT_DIR); each has a default for a build in
build/.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
import inspector_client  # noqa: E402
from inspector_client import InspectorError, wait_until  # noqa: E402,F401

BIN_DIR = os.environ.get("TOUR_BIN_DIR", os.path.join(SOURCE_DIR, "build", "bin"))
FAKE_ENGINE = os.environ.get("TOUR_FAKE_ENGINE",
                             os.path.join(BIN_DIR, "tavrix_fake_engine"))
PROBE_HOST = os.environ.get("TOUR_PROBE_HOST",
                            os.path.join(BIN_DIR, "tavrix_probe_host"))
MAKE_PKI = os.path.join(SOURCE_DIR, "tests", "service", "make_pki.sh")
SCREENSHOT_DIR = os.environ.get("TOUR_SCREENSHOT_DIR",
                                os.path.join(SOURCE_DIR, "build", "screenshots", "tour"))


URL_HANDLER = """#!/usr/bin/env python3
import sys
import urllib.request

with open("{log}", "a") as log:
    log.write(sys.argv[1] + "\\n")
if sys.argv[1].startswith(("http://", "https://")):
    with urllib.request.urlopen(sys.argv[1], timeout=10) as page:
        page.read()
"""


TourError = InspectorError


class Inspector(inspector_client.Inspector):
    """The shared inspector client with the tours' own steps."""

    def accept_agreement(self):
        """First start: accepts the agreement and waits for the guest session
        to select a line on the home screen."""
        self.wait_visible("agreement.accept", timeout=20)
        self.click(text="同意并继续")
        self.wait_visible("home.connectButton")
        wait_until(lambda: self.text_of("home.lineName") not in (None, "请选择线路"), 20,
                   what="the guest session")

    def back_to_root(self):
        while self.state()["pages"]:
            self.back()
            time.sleep(0.3)

    def screenshot(self, name):
        os.makedirs(SCREENSHOT_DIR, exist_ok=True)
        path = os.path.join(SCREENSHOT_DIR, name + ".png")
        self.screenshot_to(path)
        return path


class Simulator:
    def __init__(self, root):
        self.log = open(os.path.join(root, "simulator.log"), "w")
        self.proc = subprocess.Popen(
            [os.path.join(BIN_DIR, "tavrix_api_simulator"), "--port", "0", "--quiet"],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.port = int(self.proc.stdout.readline().strip())
        self.base_url = "http://127.0.0.1:%d" % self.port

    def post(self, path, body=None):
        data = json.dumps(body if body is not None else {}).encode("utf-8")
        request = urllib.request.Request(self.base_url + path, data=data, method="POST")
        with urllib.request.urlopen(request, timeout=10) as reply:
            return reply.read()

    def delete(self, path):
        request = urllib.request.Request(self.base_url + path, method="DELETE")
        with urllib.request.urlopen(request, timeout=10) as reply:
            return reply.read()

    def stop(self):
        stop_process(self.proc)
        self.log.close()


def stop_process(proc, grace=5.0):
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def free_display():
    for number in range(90, 200):
        if not os.path.exists("/tmp/.X%d-lock" % number) and \
                not os.path.exists("/tmp/.X11-unix/X%d" % number):
            return number
    raise TourError("no free X display number")


class Stack:
    """Simulator, real service with the fake engine, Xvfb, and the desktop
    program started on demand. Use as a context manager."""

    def __init__(self, engine_wait_ms=4000, singbox=True):
        self.root = tempfile.mkdtemp(prefix="tavrix-tour-")
        self.engine_wait_ms = engine_wait_ms
        # Without it the service finds no sing-box (none is installed here).
        self.singbox = singbox
        self.sim = None
        self.probe = None
        self.service = None
        self.xvfb = None
        self.desktop = None
        self.inspector = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def start(self):
        for folder in ("svc/openvpn/bin", "svc/sing-box", "svc-data", "programdata", "xdg", "home", "run"):
            os.makedirs(self.path(folder), exist_ok=True)
        os.chmod(self.path("run"), 0o700)
        self.sim = Simulator(self.root)
        self._start_probe_host()
        self._start_service()
        self._start_xvfb()

    def _start_probe_host(self):
        # The service checks a new tunnel with HTTPS probes; here they reach
        # a local probe host trusted through a throw-away CA.
        subprocess.run(["bash", MAKE_PKI, self.path("pki"), "localhost"], check=True,
                       stdout=subprocess.DEVNULL)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.probe_port = probe.getsockname()[1]
        self.probe = subprocess.Popen(
            [PROBE_HOST, self.path("pki", "probe.crt"), self.path("pki", "probe.key"),
             "127.0.0.1", str(self.probe_port)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if self.probe.stdout.readline().strip() != "ready":
            raise TourError("the probe host did not start")

    def _start_service(self):
        shutil.copy2(os.path.join(BIN_DIR, "TavrixVpnSvc"), self.path("svc", "TavrixVpnSvc"))
        shutil.copy2(FAKE_ENGINE, self.path("svc", "openvpn", "bin", "openvpn"))
        if self.singbox:
            shutil.copy2(FAKE_ENGINE, self.path("svc", "sing-box", "sing-box"))
        self.engine("connect")
        env = dict(os.environ)
        env.update({
            "TAVRIX_PIPE_PATH": self.path("svc.sock"),
            "TAVRIX_PROGRAMDATA": self.path("programdata"),
            "XDG_DATA_HOME": self.path("svc-data"),
            "FAKE_ENGINE_CONTROL": self.path("control"),
            "TAVRIX_ENGINE_STOP_MS": "3000",
            "TAVRIX_ENGINE_WAIT_MS": str(self.engine_wait_ms),
            "TAVRIX_PROBE_HOST_A": "localhost",
            "TAVRIX_PROBE_HOST_B": "localhost",
            "TAVRIX_PROBE_PORT": str(self.probe_port),
            "TAVRIX_PROBE_CA_FILE": self.path("pki", "ca.crt"),
        })
        self.service_log = open(self.path("service.log"), "w")
        self.service = subprocess.Popen([self.path("svc", "TavrixVpnSvc"), "--console"], env=env,
                                        stdout=self.service_log, stderr=subprocess.STDOUT)
        wait_until(lambda: os.path.exists(self.path("svc.sock")), 10, what="the service socket")

    def _start_xvfb(self):
        number = free_display()
        self.display = ":%d" % number
        self.xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists("/tmp/.X11-unix/X%d" % number), 10, what="Xvfb")

    def install_url_handler(self):
        """Puts a stand-in for the desktop's URL handler (xdg-open) first on
        PATH for the programs started after it. It notes each address it is
        asked to open and fetches web addresses as a browser would; returns
        a function giving the addresses opened so far."""
        folder = self.path("handler-bin")
        os.makedirs(folder, exist_ok=True)
        log = self.path("opened.txt")
        script = os.path.join(folder, "xdg-open")
        with open(script, "w") as out:
            out.write(URL_HANDLER.replace("{log}", log))
        os.chmod(script, 0o700)
        os.environ["PATH"] = folder + os.pathsep + os.environ.get("PATH", "")

        def opened():
            if not os.path.exists(log):
                return []
            with open(log) as lines:
                return [line.strip() for line in lines if line.strip()]
        return opened

    def engine_pid(self):
        """The pid of the engine the service runs now (its pid file)."""
        for folder, _, files in os.walk(self.root):
            if "vpn.pid" in files:
                with open(os.path.join(folder, "vpn.pid")) as pid_file:
                    return int(pid_file.read().split()[0])
        raise TourError("no engine is running")

    def engine(self, action):
        """What the fake engine (as OpenVPN and as sing-box) does when next
        started: connect, hang, exit..."""
        run = {"connect": "connect", "hang": "hang"}.get(action, "exit")
        with open(self.path("control"), "w") as control:
            # A restart (SIGUSR1) lasts long enough for the 3 s status poll.
            control.write("openvpn=%s\ncheck=ok\nrun=%s\nrestart_ms=8000\n" % (action, run))

    def desktop_env(self):
        env = dict(os.environ)
        for key in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(key, None)
        env.update({
            "DISPLAY": self.display,
            "QT_QPA_PLATFORM": "xcb",
            "QT_QUICK_BACKEND": "software",
            "HOME": self.path("home"),
            "XDG_DATA_HOME": self.path("xdg"),
            "XDG_RUNTIME_DIR": self.path("run"),
            "TAVRIX_PIPE_PATH": self.path("svc.sock"),
            "TAVRIX_PROGRAMDATA": self.path("programdata"),
            "TAVRIX_API_BASE_URL": self.sim.base_url,
            "TAVRIX_LOG_BASE_URL": self.sim.base_url,
            "TAVRIX_WEB_BASE_URL": self.sim.base_url,
            "TAVRIX_ASSET_HOST": "127.0.0.1",
            "TAVRIX_HOST_MESSAGE_SINK": self.path("messages.txt"),
            "TAVRIX_INSPECTOR": self.path("inspector.sock"),
        })
        return env

    def start_desktop(self):
        """Starts tavrix_desktop and returns an Inspector on it."""
        self.stop_desktop()
        self.desktop_log = open(self.path("desktop.log"), "a")
        self.desktop = subprocess.Popen([os.path.join(BIN_DIR, "tavrix_desktop")],
                                        env=self.desktop_env(), stdout=self.desktop_log,
                                        stderr=subprocess.STDOUT)
        self.inspector = Inspector(self.path("inspector.sock"), timeout=20)
        return self.inspector

    def stop_desktop(self):
        if self.inspector:
            self.inspector.close()
            self.inspector = None
        if self.desktop:
            stop_process(self.desktop)
            self.desktop = None
            self.desktop_log.close()

    def desktop_exited(self, timeout=10.0):
        try:
            self.desktop.wait(timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def stop(self):
        self.stop_desktop()
        if self.service:
            stop_process(self.service)
            self.service_log.close()
        if self.xvfb:
            stop_process(self.xvfb)
        if self.probe:
            stop_process(self.probe)
        if self.sim:
            self.sim.stop()
        if os.environ.get("TOUR_KEEP_ROOT"):
            print("tour files kept in", self.root)
        else:
            shutil.rmtree(self.root, ignore_errors=True)
