"""Whether an X display has a compositing manager: the standard test, whether
some client owns the selection _NET_WM_CM_S<screen> of the default screen.
Through libX11 itself (ctypes), which every machine that runs Wine on X has.

Run as a program it prints yes, no or unknown (no libX11, no display)."""

import ctypes
import ctypes.util
import os
import sys

_ulong = ctypes.c_ulong


def _xlib():
    name = ctypes.util.find_library("X11") or "libX11.so.6"
    try:
        lib = ctypes.CDLL(name)
    except OSError:
        return None
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XDefaultScreen.argtypes = [ctypes.c_void_p]
    lib.XDefaultScreen.restype = ctypes.c_int
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XInternAtom.restype = _ulong
    lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, _ulong]
    lib.XGetSelectionOwner.restype = _ulong
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    lib.XCloseDisplay.restype = ctypes.c_int
    return lib


def selection_name(screen: int) -> str:
    return f"_NET_WM_CM_S{screen}"


def has_compositor(display: str | None = None) -> bool | None:
    """True or False for the display (default: DISPLAY); None when it cannot be asked."""
    display = display if display is not None else os.environ.get("DISPLAY", "")
    if not display:
        return None
    lib = _xlib()
    if lib is None:
        return None
    connection = lib.XOpenDisplay(display.encode())
    if not connection:
        return None
    try:
        atom = lib.XInternAtom(connection, selection_name(lib.XDefaultScreen(connection)).encode(), 0)
        return lib.XGetSelectionOwner(connection, atom) != 0
    finally:
        lib.XCloseDisplay(connection)


if __name__ == "__main__":
    found = has_compositor(sys.argv[1] if len(sys.argv) > 1 else None)
    print({True: "yes", False: "no", None: "unknown"}[found])
