#!/usr/bin/python3
# Waits on the X display in $DISPLAY for a mapped top-level window with the given title and
# asks it to close the way a window manager does: the ICCCM WM_DELETE_WINDOW client message.
# Exit status: 0 when the message was sent, 2 when no such window appeared in time, 3 when the
# window does not take part in the WM_DELETE_WINDOW protocol.
import sys
import time

from Xlib import X, display, protocol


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


def main():
    if len(sys.argv) != 3:
        print("usage: close_window.py <window title> <seconds to wait>", file=sys.stderr)
        return 1
    title, seconds = sys.argv[1], float(sys.argv[2])
    d = display.Display()
    deadline = time.monotonic() + seconds
    window = find_window(d, title)
    while window is None and time.monotonic() < deadline:
        time.sleep(0.1)
        window = find_window(d, title)
    if window is None:
        print(f"no window titled {title!r} appeared within {seconds:g} s", file=sys.stderr)
        return 2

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
