#!/usr/bin/env python3
"""Figures of the real desktop program (not a test: it prints, never fails
on a number). Runs tavrix_desktop under Xvfb with Qt Quick's software
renderer against the simulator and the real service (fake engine), as the
tours do:

- start to the first home frame, agreement accepted: process start until the
  inspector sees the home screen's connect control visible (median of N runs),
  next to the machine's floor: the same for a bare Qt Quick window with one
  line of Chinese text (bench_quick_floor), with and without QtQuick.Controls;
- resident memory 10 s after start, on the home screen;
- CPU while connected on the home screen, and with the window hidden (each the
  median of three 10 s windows).

    python3 bench/client/desktop_bench.py [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "tour"))
import tourlib  # noqa: E402
from inspector_client import Inspector, wait_until  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def cpu_percent(pid, seconds=10.0, samples=3):
    """Median of `samples` windows of `seconds`: a virtual machine's
    neighbours move a single window by a few tenths of a percent."""
    figures = []
    for _ in range(samples):
        before = cpu_seconds(pid)
        time.sleep(seconds)
        figures.append(100.0 * (cpu_seconds(pid) - before) / seconds)
    return statistics.median(figures)


def time_to_home(stack):
    stack.stop_desktop()
    start = time.monotonic()
    stack.desktop_log = open(stack.path("desktop.log"), "a")
    stack.desktop = subprocess.Popen([os.path.join(tourlib.BIN_DIR, "tavrix_desktop")],
                                     env=stack.desktop_env(), stdout=stack.desktop_log,
                                     stderr=subprocess.STDOUT)
    stack.inspector = Inspector(stack.path("inspector.sock"), timeout=20)
    wait_until(lambda: stack.inspector.visible("home.connectButton"), 20, interval=0.002,
                       what="the home screen")
    return (time.monotonic() - start) * 1000.0


def floor_time(stack, *args):
    """Process start to the first frame of bench_quick_floor, on the same
    display and platform as the desktop."""
    env = dict(stack.desktop_env(), QT_QPA_PLATFORM="xcb")
    start = time.monotonic()
    proc = subprocess.Popen([os.path.join(tourlib.BIN_DIR, "bench_quick_floor"), *args],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    elapsed = (time.monotonic() - start) * 1000.0
    proc.wait(10)
    if line.strip() != "frame":
        raise RuntimeError("bench_quick_floor drew no frame")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    with tourlib.Stack() as stack:
        app = stack.start_desktop()
        app.accept_agreement()
        times, floor, floor_controls = [], [], []
        for _ in range(args.runs):
            times.append(time_to_home(stack))
            floor.append(floor_time(stack))
            floor_controls.append(floor_time(stack, "controls"))
        print("start to first home frame: median %.0f ms (min %.0f, max %.0f, %d runs)"
              % (statistics.median(times), min(times), max(times), len(times)))
        print("floor, bare Qt Quick window: median %.0f ms (min %.0f); with QtQuick.Controls: "
              "median %.0f ms (min %.0f)" % (statistics.median(floor), min(floor),
                                             statistics.median(floor_controls),
                                             min(floor_controls)))

        stack.stop_desktop()
        started = time.monotonic()
        app = stack.start_desktop()
        app.wait_visible("home.connectButton", timeout=20)
        wait_until(lambda: app.text_of("home.lineName") not in (None, "请选择线路"), 20)
        time.sleep(max(0.0, 10.0 - (time.monotonic() - started)))
        pid = stack.desktop.pid
        print("resident memory 10 s after start: %.1f MB" % rss_mb(pid))

        print("CPU idle on home (disconnected): %.2f %% of a core" % cpu_percent(pid))
        app.click("home.connectButton")
        app.wait_state("vpnStatus", "connected", 30)
        time.sleep(1.0)
        print("CPU connected on home: %.2f %% of a core" % cpu_percent(pid))
        app.ok(cmd="window", show="hidden")
        time.sleep(1.0)
        print("CPU connected, window hidden: %.2f %% of a core" % cpu_percent(pid))
        app.ok(cmd="window", show="normal")
        app.click("home.connectButton")
        app.wait_state("vpnStatus", "disconnected", 20)


if __name__ == "__main__":
    main()
