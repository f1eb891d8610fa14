#!/usr/bin/env python3
"""Fails when an #include runs back up the layers (docs/layers.md).

Usage: scripts/check-layers.py FILE...   (paths relative to the repository root)

Each `#include "..."` is resolved the way our include folders do: from the
including file's folder and each folder above it, then client/ and the
repository root, then (a bare or partial name) the one source file whose
path ends with it. Names that resolve to nothing of ours (Qt, generated
headers) are skipped. A file under a folder of RULES may not include a file
under any of that folder's forbidden folders, unless EXCEPTIONS lists the
pair.
"""
import os
import re
import sys

# Files under the first folder may not include from the folders listed.
RULES = [
    ("client/core/", ["client/host_link/", "client/connection/", "client/account/",
                      "client/session/", "client/screens/", "client/app/"]),
    ("client/host_link/", ["client/connection/", "client/account/", "client/session/",
                           "client/screens/", "client/desktop/", "client/app/"]),
    ("client/connection/", ["client/account/", "client/session/", "client/screens/"]),
    ("client/desktop/", ["client/app/"]),
    ("client/screens/", ["platform/"]),
    ("bench/", ["tests/"]),
]

# Known crossings that stay, each with why: (files under, included file).
EXCEPTIONS = [
    # The test inspector (the screens' test-only remote control) serves its
    # socket with the platform's local-socket layer.
    ("client/screens/inspector/test_inspector.cpp", "platform/include/platform/local_socket.h"),
    # The benchmarks measure the same worlds the tests build, with the shared
    # test rig: the simulator fixture, the scripted-host VPN stack and the
    # netns OpenVPN world of the client's tests ...
    ("bench/", "tests/client/core/testkit.h"),
    ("bench/", "tests/client/connection/vpn_stack.h"),
    ("bench/", "tests/client/app/e2e_world.h"),
    # ... the real service process, temp folders, private namespaces and the
    # event-loop wait of tests/support ...
    ("bench/", "tests/support/service_process.h"),
    ("bench/", "tests/support/temp_dir.h"),
    ("bench/", "tests/support/private_netns.h"),
    ("bench/", "tests/support/pump_until.h"),
    # ... and the engine tests' PKI, probe host and hostile configurations.
    ("bench/", "tests/service/test_pki.h"),
    ("bench/", "tests/service/probe_server.h"),
    ("bench/", "tests/service/hostile_configs.h"),
    # The Windows pipe benchmark starts the real service under Wine as the
    # Windows tests do.
    ("bench/", "tests/windows/win_test_support.h"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def resolver(files):
    known = set(files)
    by_suffix = {}
    for f in files:
        parts = f.split("/")
        for i in range(1, len(parts)):
            by_suffix.setdefault("/".join(parts[i:]), []).append(f)

    def resolve(including, name):
        folder = os.path.dirname(including)
        while True:
            candidate = os.path.normpath(os.path.join(folder, name))
            if candidate in known:
                return candidate
            if not folder:
                break
            folder = os.path.dirname(folder)
        candidate = os.path.normpath(os.path.join("client", name))
        if candidate in known:
            return candidate
        matches = by_suffix.get(name, [])
        return matches[0] if len(matches) == 1 else None

    return resolve


def main(files):
    resolve = resolver(files)
    failures = []
    for f in files:
        forbidden = [bad for layer, bads in RULES if f.startswith(layer) for bad in bads]
        if not forbidden:
            continue
        with open(f, encoding="utf-8", errors="replace") as source:
            text = source.read()
        for name in INCLUDE.findall(text):
            target = resolve(f, name)
            if not target or not any(target.startswith(bad) for bad in forbidden):
                continue
            if any(f.startswith(where) and target == what for where, what in EXCEPTIONS):
                continue
            failures.append(f'{f}: #include "{name}" ({target}) runs back up the layers')
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        print("scripts/check: layer order in docs/layers.md", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
