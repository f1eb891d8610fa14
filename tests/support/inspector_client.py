"""The client side of the app's test inspector socket (docs/inspector.md).

One JSON command per line out, one JSON answer per line back. Used by the
tours (tests/tour), the headless run (scripts/run-drive.py) and the desktop
benchmark (bench/client/desktop_bench.py); each puts this folder on sys.path.
Standard library only.
"""

import json
import os
import socket
import time


class InspectorError(AssertionError):
    """The inspector refused a command, closed, or a wait ran out."""


def wait_until(predicate, timeout=10.0, interval=0.05, what="condition"):
    """Polls `predicate` until it returns a true value, which it returns.

    A predicate that raises OSError or InspectorError counts as not yet;
    running out of time raises InspectorError naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            last = predicate()
        except (OSError, InspectorError):
            last = None
        if last:
            return last
        if time.monotonic() >= deadline:
            raise InspectorError("timed out waiting for " + what)
        time.sleep(interval)


class Inspector:
    """One connection to the app's test inspector.

    Waits up to `timeout` seconds for the socket to answer; `alive`, when
    given, is asked on each try and a false answer ends the wait at once
    (the app exited before its inspector came up)."""

    def __init__(self, path, timeout=10.0, alive=None, reply_timeout=30.0):
        self.path = path
        self._reply_timeout = reply_timeout

        def attempt():
            if alive is not None and not alive():
                raise _Gone()
            return self._connect()

        try:
            self.sock = wait_until(attempt, timeout, interval=0.1, what="the inspector socket")
        except _Gone:
            raise InspectorError("the app exited before its inspector answered") from None
        self.reader = self.sock.makefile("r", encoding="utf-8")

    def _connect(self):
        if not os.path.exists(self.path):
            return None
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(self.path)
        except OSError:
            sock.close()
            return None
        sock.settimeout(self._reply_timeout)
        return sock

    def close(self):
        try:
            self.reader.close()
            self.sock.close()
        except OSError:
            pass

    def call(self, **command):
        """Sends one command and returns the answer as it came ("ok" may be false)."""
        self.sock.sendall((json.dumps(command, ensure_ascii=False) + "\n").encode("utf-8"))
        line = self.reader.readline()
        if not line:
            raise InspectorError("the inspector closed the connection")
        return json.loads(line)

    def ok(self, **command):
        """Sends one command; an answer without "ok" raises InspectorError."""
        answer = self.call(**command)
        if not answer.get("ok"):
            raise InspectorError("%s failed: %s" % (command, answer.get("error")))
        return answer

    # Shorthands.
    def find(self, name=None, text=None):
        answer = self.call(**_element("find", name, text))
        return answer if answer.get("ok") else None

    def visible(self, name=None, text=None):
        found = self.find(name, text)
        return bool(found and found.get("visible"))

    def text_of(self, name):
        found = self.find(name)
        return found.get("text") if found else None

    def click(self, name=None, text=None):
        return self.ok(**_element("click", name, text))

    def state(self):
        return self.ok(cmd="state")

    def texts(self):
        return self.ok(cmd="texts")["texts"]

    def back(self):
        return self.call(cmd="back")

    def top_page(self):
        pages = self.state()["pages"]
        return pages[-1] if pages else None

    def screenshot_to(self, path):
        return self.ok(cmd="screenshot", path=path)

    def wait_visible(self, name=None, text=None, timeout=15.0):
        return wait_until(lambda: self.visible(name, text), timeout,
                          what="%s to be visible" % (name or text))

    def wait_hidden(self, name=None, text=None, timeout=15.0):
        return wait_until(lambda: not self.visible(name, text), timeout,
                          what="%s to go" % (name or text))

    def wait_state(self, key, value, timeout=20.0):
        return wait_until(lambda: self.state().get(key) == value, timeout,
                          what="%s == %r (now %r)" % (key, value, self.state().get(key)))

    def wait_toast(self, text, timeout=15.0):
        return wait_until(lambda: self.state().get("toast") == text, timeout,
                          what="the message %r (now %r)" % (text, self.state().get("toast")))

    def wait_page(self, name, timeout=15.0):
        return wait_until(lambda: self.top_page() == name, timeout,
                          what="page %s (now %s)" % (name, self.state()["pages"]))


class _Gone(Exception):
    pass


def _element(cmd, name, text):
    command = {"cmd": cmd}
    if name is not None:
        command["name"] = name
    if text is not None:
        command["text"] = text
    return command
