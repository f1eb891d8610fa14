#!/usr/bin/env python3
"""Fails on a hand-made button in the screens' QML.

A button of the screens is a PillButton (or a TextButton for a label alone),
from client/screens/components/. A Rectangle with a radius that takes taps
itself (a TapHandler or a MouseArea as its direct child) is how a pill button
gets drawn by hand, so outside components/ every such Rectangle fails unless
ALLOWED lists it with the reason it is not a button.

Usage: check-buttons.py FILE.qml...  (paths from the repository root)
"""

import re
import sys

COMPONENTS = "client/screens/components/"

# (file, the Rectangle's id, or "root" for the file's root object) -> why it
# is not a button.
ALLOWED = {
    ("client/screens/account/SignInOption.qml", "root"):
        "a card of the sign-in chooser: icon, title, subtitle and chevron",
    ("client/screens/commerce/InviteBanner.qml", "root"):
        "the invitation banner, tappable as a whole",
    ("client/screens/commerce/PayMethodRow.qml", "root"):
        "a payment method, a radio choice",
    ("client/screens/commerce/PlanCard.qml", "root"):
        "a plan card, a choice among the plans",
    ("client/screens/lines/LineRow.qml", "root"):
        "a line of the picker, a choice among the lines",
}

OBJECT = re.compile(r"([A-Z][\w.]*)\s*$")
PROPERTY = re.compile(r"(?:^|[\s;{])(\w+)\s*:")
ID = re.compile(r"(?:^|[\s;{])id\s*:\s*(\w+)")


class Frame:
    def __init__(self, kind):
        self.kind = kind  # an object's type, or None for a script block
        self.own = []  # the object's own text, nested blocks left out
        self.children = []
        self.line = 0


def strip(text):
    """The text with comments and string contents blanked, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'`":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + re.sub(r"[^\n]", " ", text[i + 1:j]) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def hand_made_buttons(path, text):
    """(line, key) of each Rectangle with a radius that takes taps itself."""
    found = []
    stack = []
    line = 1
    pending = ""  # text since the last brace
    for c in strip(text):
        if c == "\n":
            line += 1
        if c == "{":
            m = OBJECT.search(pending)
            frame = Frame(m.group(1) if m else None)
            frame.line = line
            if stack:
                stack[-1].own.append(pending)
            stack.append(frame)
            pending = ""
        elif c == "}":
            if not stack:
                pending = ""
                continue
            frame = stack.pop()
            frame.own.append(pending)
            pending = ""
            own = "".join(frame.own)
            if frame.kind is None:
                continue
            if stack and stack[-1].kind is not None:
                stack[-1].children.append(frame.kind)
            if (frame.kind == "Rectangle" and "radius" in PROPERTY.findall(own) and
                    any(k in ("TapHandler", "MouseArea") for k in frame.children)):
                m = ID.search(own)
                key = "root" if not stack else (m.group(1) if m else "")
                found.append((frame.line, key))
        else:
            pending += c
    return found


def main(paths):
    failed = False
    for path in paths:
        if not path.startswith("client/screens/") or path.startswith(COMPONENTS):
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for line, key in hand_made_buttons(path, text):
            if (path, key) in ALLOWED:
                continue
            print(f"{path}:{line}: a Rectangle with a radius that takes taps "
                  f"({key or 'no id'}): use PillButton or TextButton, or list it in "
                  f"scripts/check-buttons.py with why it is not a button", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
