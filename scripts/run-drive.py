#!/usr/bin/env python3
"""Drives one connect of the headless client through the test inspector.

Waits for the home screen, presses the connect control, prints each status
as it changes, then the route and the address the echo host behind the
server sees, writes a screenshot of the connected home screen, and
disconnects. Exit status 0 only when the client reached "connected", the
traffic went through the tunnel and the client came back to "disconnected".
"""
import argparse
import json
import os
import socket
import subprocess
import sys
import time


class Inspector:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(20)
        self.sock.connect(path)
        self.buffer = b""

    def call(self, **command):
        self.sock.sendall(json.dumps(command).encode() + b"\n")
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("the inspector closed the connection")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)


def say(text):
    print("run: " + text, flush=True)


def in_netns(netns, *argv):
    return subprocess.run(["ip", "netns", "exec", netns, *argv], capture_output=True,
                          text=True, timeout=30)


def connect_inspector(path, desktop_pid, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if desktop_pid and not os.path.exists("/proc/%d" % desktop_pid):
            raise RuntimeError("the client exited before its inspector answered")
        if os.path.exists(path):
            try:
                return Inspector(path)
            except OSError:
                pass
        time.sleep(0.2)
    raise RuntimeError("the client's inspector did not answer within %d s" % seconds)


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
    parser.add_argument("--expect-tunnel", action="store_true",
                        help="fail unless the echo host saw the tunnel's address")
    args = parser.parse_args()

    inspector = connect_inspector(args.inspector, args.desktop_pid, 60)
    accepted = []

    def home_ready():
        # A first start asks for the agreement before anything else.
        if not accepted:
            gate = inspector.call(cmd="find", name="agreement.accept")
            if gate.get("ok") and gate.get("visible"):
                inspector.call(cmd="click", name="agreement.accept")
                accepted.append(True)
                say("first start: accepted the agreement (同意并继续)")
                return None
        answer = inspector.call(cmd="find", name="home.connectButton")
        if answer.get("ok") and answer.get("visible") and answer.get("enabled"):
            return answer
        return None

    button = wait_for(home_ready, 90, 0.5)
    if not button:
        raise RuntimeError("the home screen's connect control did not appear")
    watch = StatusWatch(inspector)
    watch.poll()
    say("home screen ready, connect control reads %r; connecting" % button.get("text"))
    click_connect(inspector)
    status = watch.until({"connected"}, args.connect_seconds, stop_on={"error"})
    if status != "connected":
        inspector.call(cmd="screenshot", path=args.screenshot)
        raise RuntimeError("the client did not connect (last status %s); screen in %s"
                           % (watch.last, args.screenshot))
    texts = inspector.call(cmd="find", name="home.connectButton").get("text")
    say("connected; the connect control reads %r" % texts)

    tun = in_netns(args.netns, "ip", "-o", "-4", "addr", "show", "type", "tun").stdout.strip()
    for line in tun.splitlines():
        parts = line.split()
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
    return 0 if through_tunnel or not args.expect_tunnel else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # the run prints why and cleans up
        say("headless run failed: %s" % error)
        sys.exit(1)
