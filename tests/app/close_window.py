#!/usr/bin/python3
# Waits on the X display in $DISPLAY for a mapped top-level window with the given title and
# asks it to close the way a window manager does: the ICCCM WM_DELETE_WINDOW client message.
# With --key NAME it first gives the window the input focus and types that key (XTEST), then
# waits until the file given with --until exists before closing.
# Exit status: 0 when the message was sent, 2 when no such window appeared in time, 3 when the
# window does not take part in the WM_DELETE_WINDOW protocol, 4 when the key had no effect.
import argparse
import os
import sys
import time

from Xlib import X, XK, display, protocol
from Xlib.ext import xtest


def window_title(d, window):
    net_name = window.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
    if net_name is not None:
        value = net_name.value
        return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
    name = window.get_wm_name()
    if isinstance(name, bytes):
        return name.decode("latin-1")
    return name or ""


def find_window(d, title):
    for window in d.screen().root.query_tree().children:
        try:
            if window.get_attributes().map_state != X.IsViewable:
                continue
            if window_title(d, window) == title:
                return window
        except Exception:  # the window went away while we looked at it
            continue
    return None


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.1)
    return True


def type_key(d, window, key_name, until, seconds):
    """Focuses the window and types the key until the file `until` appears (a window that has
    just been mapped may not take the focus at once)."""
    keycode = d.keysym_to_keycode(XK.string_to_keysym(key_name))
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        d.sync()
        time.sleep(0.3)
        xtest.fake_input(d, X.KeyPress, keycode)
        xtest.fake_input(d, X.KeyRelease, keycode)
        d.sync()
        if wait_for(lambda: os.path.exists(until), 2.0):
            return True
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("title")
    parser.add_argument("seconds", type=float)
    parser.add_argument("--key", help="X key name to type first, e.g. F1")
    parser.add_argument("--until", help="with --key: the file the key makes appear")
    args = parser.parse_args()
    title, seconds = args.title, args.seconds
    d = display.Display()
    deadline = time.monotonic() + seconds
    window = find_window(d, title)
    while window is None and time.monotonic() < deadline:
        time.sleep(0.1)
        window = find_window(d, title)
    if window is None:
        print(f"no window titled {title!r} appeared within {seconds:g} s", file=sys.stderr)
        return 2

    if args.key:
        if not type_key(d, window, args.key, args.until, seconds):
            print(f"typing {args.key} in {title!r} did not make {args.until}", file=sys.stderr)
            return 4
        print(f"typed {args.key} in window 0x{window.id:x} {title!r}")

    wm_protocols = d.intern_atom("WM_PROTOCOLS")
    wm_delete = d.intern_atom("WM_DELETE_WINDOW")
    if wm_delete not in (window.get_wm_protocols() or []):
        print(f"window {title!r} does not accept WM_DELETE_WINDOW", file=sys.stderr)
        return 3
    event = protocol.event.ClientMessage(window=window, client_type=wm_protocols,
                                         data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.sync()
    print(f"sent WM_DELETE_WINDOW to window 0x{window.id:x} {title!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
