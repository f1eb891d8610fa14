#!/usr/bin/python3
"""Makes the app's own face, "Tavrix Sans CJK" (regular and bold): Noto Sans
CJK SC cut down to the characters the client's own texts use, plus ASCII,
Latin-1 and the common CJK and full-width punctuation.

The full Noto CJK collections are 16-20 MB each; opening them and touching
glyphs spread across them costs start-up time and resident memory. The cut
faces are a few hundred kilobytes. Text outside them (server notices, line
names, user input) falls back glyph by glyph to the system's Noto Sans CJK
SC, which has the same outlines and metrics.

    subset_fonts.py OUT_DIR SOURCE_DIR [SOURCE_DIR ...]
"""

import os
import shutil
import subprocess
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

FAMILY = "Tavrix Sans CJK"
SOURCE_FAMILY = "Noto Sans CJK SC"
STYLES = ("Regular", "Bold")
TEXT_FILES = (".qml", ".cpp", ".h", ".html", ".in")
LICENSE = "/usr/share/doc/fonts-noto-cjk/copyright"

# Always kept: printable ASCII, Latin-1, general punctuation (quotes, dashes,
# ellipsis), CJK symbols and punctuation, full-width forms.
BASE_RANGES = ((0x20, 0x7E), (0xA0, 0xFF), (0x2010, 0x2027), (0x2030, 0x203A),
               (0x3000, 0x303F), (0xFF01, 0xFF5E), (0xFFE0, 0xFFE6))


def locate(style):
    """File and collection index of the system's face for `style`."""
    out = subprocess.run(["fc-match", "-f", "%{file}\n%{index}",
                          "%s:style=%s" % (SOURCE_FAMILY, style)],
                         check=True, capture_output=True, text=True).stdout.split("\n")
    path, index = out[0], int(out[1] or 0)
    font = TTFont(path, fontNumber=index, lazy=True)
    if font["name"].getDebugName(1) != SOURCE_FAMILY:
        sys.exit("subset_fonts: %s is not installed (fontconfig offers %s); "
                 "install fonts-noto-cjk" % (SOURCE_FAMILY, path))
    return path, index


def characters(source_dirs):
    chars = set()
    for low, high in BASE_RANGES:
        chars.update(range(low, high + 1))
    for top in source_dirs:
        for root, _, files in os.walk(top):
            for name in files:
                if not name.endswith(TEXT_FILES):
                    continue
                with open(os.path.join(root, name), encoding="utf-8", errors="ignore") as f:
                    chars.update(ord(c) for c in f.read() if ord(c) >= 0xA0)
    return chars


def rename(font, style):
    postscript = FAMILY.replace(" ", "") + "-" + style
    full = FAMILY if style == "Regular" else "%s %s" % (FAMILY, style)
    names = {1: FAMILY, 3: postscript, 4: full, 6: postscript, 16: FAMILY}
    table = font["name"]
    for record in table.names:
        if record.nameID in names:
            record.string = names[record.nameID]
    if "CFF " in font:
        font["CFF "].cff.fontNames = [postscript]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out_dir, source_dirs = sys.argv[1], sys.argv[2:]
    os.makedirs(out_dir, exist_ok=True)
    chars = characters(source_dirs)
    options = subset.Options()
    options.notdef_outline = True
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    for style in STYLES:
        path, index = locate(style)
        font = TTFont(path, fontNumber=index)
        subsetter = subset.Subsetter(options)
        subsetter.populate(unicodes=chars)
        subsetter.subset(font)
        rename(font, style)
        target = os.path.join(out_dir, "%s-%s.otf" % (FAMILY.replace(" ", ""), style))
        font.save(target + ".part")
        os.replace(target + ".part", target)
    if os.path.exists(LICENSE):
        shutil.copyfile(LICENSE, os.path.join(out_dir, "LICENSE"))


if __name__ == "__main__":
    main()
