#!/usr/bin/env python3
"""Writes the icons that the installation puts in the hicolor theme.

The PNG sizes are drawn pixel by pixel by the same drawing that makes the
Windows icon (app/windows/make_icon.py), so every size shows the same
design; kr7314.svg draws it again from the same fractions of the icon's
size. Run it again after changing the drawing: the files are kept with the
sources (icons/kr7314.svg and icons/NxN/kr7314.png beside this script).
"""
import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = [16, 24, 32, 48, 64, 128, 256]


def windows_drawing():
    path = os.path.join(HERE, "..", "app", "windows", "make_icon.py")
    spec = importlib.util.spec_from_file_location("make_icon", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def rgb(bgr):
    return "#%02x%02x%02x" % (bgr[2], bgr[1], bgr[0])


def svg(drawing):
    # On a 100-unit square: the rounded square with its border as thick as
    # the largest images' pen (a sixteenth), the arrow and the tray.
    pen = 100 / 16
    border, fill = rgb(drawing.BORDER), rgb(drawing.FILL)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 100 100">
  <title>kr7314</title>
  <rect x="4" y="4" width="92" height="92" rx="18" fill="{border}"/>
  <rect x="{4 + pen:g}" y="{4 + pen:g}" width="{92 - 2 * pen:g}" height="{92 - 2 * pen:g}" rx="{18 - pen:g}" fill="{fill}"/>
  <rect x="42" y="16" width="16" height="34" fill="#ffffff"/>
  <polygon points="24,46 76,46 50,70" fill="#ffffff"/>
  <rect x="20" y="76" width="60" height="9" fill="#ffffff"/>
</svg>
"""


def main():
    drawing = windows_drawing()
    out = os.path.join(HERE, "icons")
    for s in SIZES:
        folder = os.path.join(out, f"{s}x{s}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "kr7314.png"), "wb") as f:
            f.write(drawing.png(s, s, drawing.rgba(s)))
    with open(os.path.join(out, "kr7314.svg"), "w", encoding="utf-8") as f:
        f.write(svg(drawing))


if __name__ == "__main__":
    main()
