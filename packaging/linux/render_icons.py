#!/usr/bin/env python3
"""Renders the PNG icons beside quorinth.svg (48 and 256 pixels), for desktops that take no SVG.
Run again after changing the SVG: python3 packaging/linux/render_icons.py"""

import os

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
for size in (48, 256):
    icon = GdkPixbuf.Pixbuf.new_from_file_at_size(os.path.join(here, "quorinth.svg"), size, size)
    icon.savev(os.path.join(here, f"quorinth-{size}.png"), "png", [], [])
