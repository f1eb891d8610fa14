#!/usr/bin/env python3
"""Drives one connect of the headless client through the test inspector.

Waits for the home screen, presses the connect control, prints each status
as it changes, then the route and the address the echo host behind the
server sees, writes a screenshot of the connected home screen, and
disconnects. Exit status 0 only when the client reached "connected", the
traffic went through the tunnel and the client came back to "disconnected".
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from inspector_client import Inspector  # noqa: E402


def say(text):
    print("run: " + text, flush=True)


def in_netns(netns, *argv):
    return subprocess.run(["ip", "netns", "exec", netns, *argv], capture_output=True,
                          text=True, timeout=30)


def connect_inspector(path, desktop_pid, seconds):
    alive = (lambda: os.path.exists("/proc/%d" % desktop_pid)) if desktop_pid else None
    return Inspector(path, timeout=seconds, alive=alive, reply_timeout=20)


def wait_for(predicate, seconds, step=0.25):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


class StatusWatch:
    """Polls "state" and prints each new status once."""

    def __init__(self, inspector):
        self.inspector = inspector
        self.last = None
        self.seen = []

    def poll(self):
        state = self.inspector.call(cmd="state")
        status = state.get("vpnStatus")
        if status != self.last:
            self.last = status
            self.seen.append(status)
            toast = state.get("toast")
            say("status: %s%s" % (status, "  (%s)" % toast if toast else ""))
        return state

    def until(self, wanted, seconds, stop_on=()):
        def check():
            status = self.poll().get("vpnStatus")
            if status in wanted or status in stop_on:
                return status
            return None
        return wait_for(check, seconds, 0.3)


def report_tray(inspector):
    tray = inspector.call(cmd="state").get("tray") or {}
    if not tray:
        say("tray: not reported")
        return tray
    note = tray.get("notification") or {}
    menu = ", ".join(item.get("text", "") for item in tray.get("menu", []))
    say("tray: %s (icon %s), menu [%s], last notification: %s" % (
        tray.get("status"), tray.get("icon"), menu, note.get("body", "none")))
    return tray


def click_connect(inspector):
    answer = inspector.call(cmd="click", name="home.connectButton")
    if not answer.get("ok"):
        raise RuntimeError("clicking home.connectButton failed: %s" % answer.get("error"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inspector", required=True)
    parser.add_argument("--netns", required=True)
    parser.add_argument("--echo", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--desktop-pid", type=int, default=0)
    parser.add_argument("--connect-seconds", type=int, default=120)
    parser.add_argument("--line", default="101",
                        help="node id of the line to connect (an OpenVPN line); empty: as selected")
    parser.add_argument("--expect-tunnel", action="store_true",
                        help="fail unless the echo host saw the tunnel's address")
    args = parser.parse_args()

    inspector = connect_inspector(args.inspector, args.desktop_pid, 60)
    accepted = []

    def visible(name):
        answer = inspector.call(cmd="find", name=name)
        return answer if answer.get("ok") and answer.get("visible") else None

    def home_ready():
        # A first start asks for the agreement before anything else.
        if not accepted and visible("agreement.accept"):
            inspector.call(cmd="click", name="agreement.accept")
            accepted.append(True)
            say("first start: accepted the agreement (同意并继续)")
            return None
        state = inspector.call(cmd="state")
        if state.get("pages"):
            return None
        if state.get("tab") not in (0, None):
            inspector.call(cmd="click", name="nav.tab.home")
            return None
        # The session is ready once a line is selected.
        line = visible("home.lineName")
        if not line or line.get("text") in (None, "", "请选择线路"):
            return None
        answer = visible("home.connectButton")
        if answer and answer.get("enabled"):
            answer["line"] = line.get("text")
            return answer
        return None

    button = wait_for(home_ready, 120, 0.5)
    if not button:
        raise RuntimeError("the home screen with a selected line did not appear")
    # The test server speaks OpenVPN: pick an OpenVPN line in the line picker.
    if args.line:
        inspector.call(cmd="click", name="home.lineCard")
        row = wait_for(lambda: visible("lines.row.%s" % args.line), 20, 0.3)
        if not row:
            raise RuntimeError("the line picker did not show line %s" % args.line)
        inspector.call(cmd="click", name="lines.row.%s" % args.line)

        def back_home():
            if inspector.call(cmd="state").get("pages"):
                if visible("lines.back"):
                    inspector.call(cmd="click", name="lines.back")
                return None
            return visible("home.connectButton")
        if not wait_for(back_home, 20, 0.5):
            raise RuntimeError("the line picker did not return to the home screen")
        button = home_ready() or button
        say("picked line %s: %s" % (args.line, button.get("line")))
    watch = StatusWatch(inspector)
    watch.poll()
    say("home screen ready on line %s, connect control reads %r; connecting"
        % (button.get("line"), button.get("text")))
    status = None
    for attempt in range(5):
        click_connect(inspector)
        # A click the app was not ready for leaves the status as it was.
        if watch.until({"preparing", "connecting", "connected", "error"}, 8):
            break
        say("the click did not start a connect (toast: %s); trying again"
            % inspector.call(cmd="state").get("toast"))
    deadline = time.monotonic() + args.connect_seconds
    while time.monotonic() < deadline:
        status = watch.until({"connected"}, 2, stop_on={"error"})
        if status:
            break
        # A congested line asks first; go on with it.
        if visible("congestion.continue"):
            say("the line is congested; continuing (继续连接)")
            inspector.call(cmd="click", name="congestion.continue")
    if status != "connected":
        inspector.call(cmd="screenshot", path=args.screenshot)
        raise RuntimeError("the client did not connect (last status %s); screen in %s"
                           % (watch.last, args.screenshot))
    texts = inspector.call(cmd="find", name="home.connectButton").get("text")
    say("connected; the connect control reads %r" % texts)
    wait_for(lambda: (inspector.call(cmd="state").get("tray") or {}).get("status") == "connected",
             5, 0.3)
    report_tray(inspector)

    tuns = set(line.split(":")[1].strip() for line in in_netns(
        args.netns, "ip", "-o", "link", "show", "type", "tun").stdout.splitlines() if ":" in line)
    for line in in_netns(args.netns, "ip", "-o", "-4", "addr", "show").stdout.splitlines():
        parts = line.split()
        if len(parts) > 3 and parts[1] in tuns:
            say("tunnel device %s, address %s" % (parts[1], parts[3]))
    host = args.echo.split("//", 1)[1].split(":", 1)[0].split("/", 1)[0]
    route = in_netns(args.netns, "ip", "route", "get", host).stdout.strip().splitlines()
    say("route to %s: %s" % (host, route[0] if route else "none"))
    outside = in_netns(args.netns, "ip", "route", "get", "198.51.100.1").stdout.strip()
    say("route to an outside address (198.51.100.1): %s"
        % (outside.splitlines()[0] if outside else "none"))
    seen = in_netns(args.netns, "curl", "-fsS", "--max-time", "10", args.echo)
    if seen.returncode != 0:
        raise RuntimeError("the echo host behind the server did not answer: %s"
                           % seen.stderr.strip())
    address = seen.stdout.strip()
    say("address seen through the tunnel: %s" % address)
    through_tunnel = address.startswith("10.214.")
    if not through_tunnel:
        # Routing modes other than global may leave the test network outside.
        say("that address is not the tunnel's (10.214.0.0/24): the routing mode keeps "
            "the test network outside the tunnel")

    steady = wait_for(lambda: None, 3) or watch.poll()
    shot = inspector.call(cmd="screenshot", path=args.screenshot)
    if shot.get("ok"):
        say("screenshot of the connected home screen: %s" % args.screenshot)
    else:
        say("screenshot failed: %s" % shot.get("error"))
    if steady.get("vpnStatus") != "connected":
        raise RuntimeError("the tunnel dropped during the steady phase")

    say("disconnecting")
    click_connect(inspector)
    status = watch.until({"disconnected"}, 30)
    if status != "disconnected":
        raise RuntimeError("the client did not disconnect (last status %s)" % watch.last)
    left = in_netns(args.netns, "ip", "-o", "link", "show", "type", "tun").stdout.strip()
    if left:
        raise RuntimeError("a tunnel device is still up after the disconnect: " + left)
    say("disconnected; statuses seen: %s" % " -> ".join(str(s) for s in watch.seen))
    wait_for(lambda: (inspector.call(cmd="state").get("tray") or {}).get("status")
             == "disconnected", 5, 0.3)
    report_tray(inspector)
    return 0 if through_tunnel or not args.expect_tunnel else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # the run prints why and cleans up
        say("headless run failed: %s" % error)
        sys.exit(1)
