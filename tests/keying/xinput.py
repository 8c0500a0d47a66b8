"""Real X input events and window lookups through one connection to the X server (libX11 and XTEST)."""
import ctypes
import re
import struct
import time
import zlib

_x11 = ctypes.CDLL("libX11.so.6")
_xtst = ctypes.CDLL("libXtst.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong
KeySym = ctypes.c_ulong


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom), ("format", ctypes.c_int),
                ("l", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
_x11.XSetErrorHandler.restype = ctypes.c_void_p
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = Window
_x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XInternAtom.restype = Atom
_x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                            ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
_x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(_XWindowAttributes)]
_x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                    Atom, ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int),
                                    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_void_p)]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
_x11.XRaiseWindow.argtypes = [ctypes.c_void_p, Window]
_x11.XSetInputFocus.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]
_x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(Window), ctypes.POINTER(ctypes.c_int)]
_x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
_x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
_x11.XGetKeyboardMapping.restype = ctypes.POINTER(KeySym)
_x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
_x11.XStringToKeysym.restype = KeySym
_x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(Window)]
_x11.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]
_x11.XGetImage.restype = ctypes.POINTER(_XImage)
_x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
_x11.XkbQueryExtension.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 5
_x11.XkbSelectEvents.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]


@_ERROR_HANDLER
def _ignore_error(display, event):
    # A window may go between listing it and reading it: such errors are not fatal here.
    return 0


_x11.XSetErrorHandler(_ignore_error)

IS_VIEWABLE = 2
# Names that xdotool takes for the modifier keys.
_ALIASES = {"alt": "Alt_L", "ctrl": "Control_L", "control": "Control_L", "shift": "Shift_L",
            "meta": "Meta_L", "super": "Super_L"}
_SPECIAL_CHARS = {"\n": 0xFF0D, "\t": 0xFF09}
# Between the events of one key chord, as xdotool's default delay.
_CHORD_GAP = 0.012


class Bells:
    """Counts the bells rung on an X display (the server's XKB bell notices), as a program's beep rings one:
    a connection of its own, so that its events are read apart from the input's."""

    def __init__(self, name):
        self.dpy = _x11.XOpenDisplay(name.encode())
        if not self.dpy:
            raise AssertionError("cannot open X display " + name)
        found = [ctypes.c_int() for _ in range(5)]
        found[3].value, found[4].value = 1, 0  # the XKB version asked for
        if not _x11.XkbQueryExtension(self.dpy, *[ctypes.byref(v) for v in found]):
            raise AssertionError("the X display has no XKB extension")
        self.event = found[1].value
        bell_notify = 1 << 8
        _x11.XkbSelectEvents(self.dpy, 0x100, bell_notify, bell_notify)  # the core keyboard
        _x11.XSync(self.dpy, 0)
        self.count = 0

    def rung(self):
        """The bells rung since this counter began."""
        _x11.XSync(self.dpy, 0)
        event = _XEvent()
        while _x11.XPending(self.dpy):
            _x11.XNextEvent(self.dpy, ctypes.byref(event))
            # XkbAnyEvent: type, serial, send_event, display, time, then xkb_type (8: a bell).
            raw = bytes(event.pad)
            at = 5 * ctypes.sizeof(ctypes.c_long)
            if event.xclient.type == self.event and struct.unpack_from("i", raw, at)[0] == 8:
                self.count += 1
        return self.count

    def close(self):
        if self.dpy:
            _x11.XCloseDisplay(self.dpy)
            self.dpy = None


class Display:
    def __init__(self, name):
        self.dpy = _x11.XOpenDisplay(name.encode())
        if not self.dpy:
            raise AssertionError("cannot open X display " + name)
        self.root = _x11.XDefaultRootWindow(self.dpy)
        self.screen = _x11.XDefaultScreen(self.dpy)
        self.net_wm_name = _x11.XInternAtom(self.dpy, b"_NET_WM_NAME", 0)
        self.wm_name = _x11.XInternAtom(self.dpy, b"WM_NAME", 0)
        self.net_wm_pid = _x11.XInternAtom(self.dpy, b"_NET_WM_PID", 0)
        self.net_supporting_wm_check = _x11.XInternAtom(self.dpy, b"_NET_SUPPORTING_WM_CHECK", 0)
        self.wm_protocols = _x11.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        self.wm_take_focus = _x11.XInternAtom(self.dpy, b"WM_TAKE_FOCUS", 0)
        self.keys = self._keymap()

    def close(self):
        if self.dpy:
            _x11.XCloseDisplay(self.dpy)
            self.dpy = None

    def _keymap(self):
        """keysym -> (keycode, shifted) for the first keycode holding it, unshifted or with shift."""
        low, high = ctypes.c_int(), ctypes.c_int()
        _x11.XDisplayKeycodes(self.dpy, ctypes.byref(low), ctypes.byref(high))
        per = ctypes.c_int()
        count = high.value - low.value + 1
        syms = _x11.XGetKeyboardMapping(self.dpy, low.value, count, ctypes.byref(per))
        keys = {}
        for i in range(count):
            for level in range(min(2, per.value)):
                sym = syms[i * per.value + level]
                if sym and sym not in keys:
                    keys[sym] = (low.value + i, level == 1)
        _x11.XFree(syms)
        return keys

    def _children(self, window):
        root, parent = Window(), Window()
        children = ctypes.POINTER(Window)()
        n = ctypes.c_uint()
        if not _x11.XQueryTree(self.dpy, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                               ctypes.byref(n)):
            return [], 0
        found = [children[i] for i in range(n.value)]
        if children:
            _x11.XFree(children)
        return found, parent.value

    def _property(self, window, atom):
        kind, fmt = Atom(), ctypes.c_int()
        items, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if _x11.XGetWindowProperty(self.dpy, window, atom, 0, 4096, 0, 0, ctypes.byref(kind), ctypes.byref(fmt),
                                   ctypes.byref(items), ctypes.byref(after), ctypes.byref(data)) != 0:
            return b""
        value = ctypes.string_at(data, items.value) if data and fmt.value == 8 else b""
        if data:
            _x11.XFree(data)
        return value

    def _word(self, window, atom):
        """The first 32-bit item of a window's property, or 0."""
        kind, fmt = Atom(), ctypes.c_int()
        items, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if _x11.XGetWindowProperty(self.dpy, window, atom, 0, 1, 0, 0, ctypes.byref(kind),
                                   ctypes.byref(fmt), ctypes.byref(items), ctypes.byref(after),
                                   ctypes.byref(data)) != 0:
            return 0
        value = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if data and fmt.value == 32 and items.value else 0
        if data:
            _x11.XFree(data)
        return value

    def pid(self, window):
        """The process id a program gave its window (_NET_WM_PID, which Wine sets), or 0."""
        return self._word(window, self.net_wm_pid)

    def manager_running(self):
        """Whether a window manager has taken charge of the display (its check window named on the root)."""
        return self._word(self.root, self.net_supporting_wm_check) != 0

    def focus_window(self):
        """The window that holds the input focus (0 for none, 1 for the pointer's root)."""
        focus, revert = Window(), ctypes.c_int()
        _x11.XGetInputFocus(self.dpy, ctypes.byref(focus), ctypes.byref(revert))
        return focus.value

    def _walk(self):
        """Every window below the root, each with its name: (window, name) pairs."""
        todo = [self.root]
        while todo:
            children, _ = self._children(todo.pop())
            for window in children:
                todo.append(window)
                yield window, self._name(window)

    def top_windows(self):
        """The viewable windows with a name, each with its name: (window, name) pairs."""
        return [(w, name) for w, name in self._walk() if name and self._viewable(w)]

    def _name(self, window):
        name = self._property(window, self.net_wm_name) or self._property(window, self.wm_name)
        return name.decode("utf-8", "replace")

    def _viewable(self, window):
        attributes = _XWindowAttributes()
        if not _x11.XGetWindowAttributes(self.dpy, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == IS_VIEWABLE

    def windows(self, pattern):
        """Viewable windows whose name matches PATTERN (a regular expression, any case), as xdotool's
        search --onlyvisible --name finds them."""
        match = re.compile(pattern, re.IGNORECASE)
        return [w for w, name in self._walk() if match.search(name) and self._viewable(w)]

    def stacked_above(self, upper, lower):
        """Whether window UPPER stands above window LOWER on the screen: their top-level ancestors in the
        root's stacking order (XQueryTree lists the root's children bottom to top)."""
        def top(window):
            while True:
                _, parent = self._children(window)
                if not parent or parent == self.root:
                    return window
                window = parent
        order, _ = self._children(self.root)
        a, b = top(upper), top(lower)
        return a in order and b in order and order.index(a) > order.index(b)

    def focus_in(self, windows):
        """Whether the input focus is on one of WINDOWS or inside one."""
        focus, revert = Window(), ctypes.c_int()
        _x11.XGetInputFocus(self.dpy, ctypes.byref(focus), ctypes.byref(revert))
        window = focus.value
        while window and window != self.root:
            if window in windows:
                return True
            _, window = self._children(window)
        return False

    def describe_focus(self):
        """Names the window that holds the input focus, for a failure's report."""
        window = self.focus_window()
        if window in (0, 1):
            return "none" if window == 0 else "the pointer's window"
        if window == self.root:
            return "the root window"
        at = window
        while at and at != self.root:
            name = self._name(at)
            if name:
                return "%#x %r" % (window, name)
            _, at = self._children(at)
        return "%#x, a window without a name" % window

    def _keysym(self, name):
        sym = _x11.XStringToKeysym(_ALIASES.get(name.lower(), name).encode())
        if not sym:
            raise AssertionError("no key named " + name)
        return sym

    def _code(self, sym, what):
        if sym not in self.keys:
            raise AssertionError("no key on the X keyboard map gives %s (keysym 0x%x)" % (what, sym))
        return self.keys[sym]

    def _chord(self, syms, what):
        codes = []
        for sym in syms:
            code, shifted = self._code(sym, what)
            if shifted:
                codes.append(self._code(0xFFE1, "Shift_L")[0])
            codes.append(code)
        for i, code in enumerate(codes):
            if i:
                time.sleep(_CHORD_GAP)
            _xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
            _x11.XSync(self.dpy, 0)
        # Released in the order pressed, as xdotool does.
        for code in codes:
            time.sleep(_CHORD_GAP)
            _xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
            _x11.XSync(self.dpy, 0)

    def key(self, chord):
        """Presses a chord of X key names as xdotool's key does (alt+v, shift+Tab, Return ...)."""
        self._chord([self._keysym(part) for part in chord.split("+")], chord)

    def type(self, char):
        """Types one character as xdotool's type does: its key, with shift where the map says so."""
        code = ord(char)
        sym = _SPECIAL_CHARS.get(char, code if 0x20 <= code <= 0x7E or 0xA0 <= code <= 0xFF else 0x1000000 | code)
        self._chord([sym], repr(char))

    def click(self, window, x, y):
        """A left click at X,Y inside WINDOW."""
        rx, ry, child = ctypes.c_int(), ctypes.c_int(), Window()
        if not _x11.XTranslateCoordinates(self.dpy, window, self.root, x, y, ctypes.byref(rx), ctypes.byref(ry),
                                          ctypes.byref(child)):
            raise AssertionError("window %#x is not on the screen" % window)
        _xtst.XTestFakeMotionEvent(self.dpy, self.screen, rx.value, ry.value, 0)
        _x11.XSync(self.dpy, 0)
        time.sleep(_CHORD_GAP)
        _xtst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        _x11.XSync(self.dpy, 0)
        time.sleep(_CHORD_GAP)
        _xtst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        _x11.XSync(self.dpy, 0)

    def focus(self, window):
        """Raises WINDOW and gives it the input focus, as a window manager does on a click on its frame."""
        _x11.XRaiseWindow(self.dpy, window)
        _x11.XSetInputFocus(self.dpy, window, 2, 0)  # RevertToParent, CurrentTime
        _x11.XSync(self.dpy, 0)

    def take_focus(self, window):
        """Raises WINDOW and offers it the focus as a window manager does (WM_TAKE_FOCUS): the program then
        makes the window its foreground window, to which its key input goes."""
        _x11.XRaiseWindow(self.dpy, window)
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.wm_protocols
        event.xclient.format = 32
        event.xclient.l[0] = self.wm_take_focus
        event.xclient.l[1] = 0  # CurrentTime
        _x11.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        _x11.XSync(self.dpy, 0)

    def screenshot(self, path):
        """Saves the screen as a PNG (24-bit TrueColor screens, as Xvfb's)."""
        attributes = _XWindowAttributes()
        _x11.XGetWindowAttributes(self.dpy, self.root, ctypes.byref(attributes))
        width, height = attributes.width, attributes.height
        for _ in range(3):
            image = _x11.XGetImage(self.dpy, self.root, 0, 0, width, height, 0xFFFFFFFF, 2)  # ZPixmap
            if image:
                break
            time.sleep(0.2)
        else:
            raise AssertionError("cannot read the screen")
        try:
            im = image.contents
            if im.bits_per_pixel != 32 or im.byte_order != 0 or im.red_mask != 0xFF0000:
                raise AssertionError("screen format not handled: %d bits" % im.bits_per_pixel)
            data = ctypes.string_at(im.data, im.bytes_per_line * height)
            stride = im.bytes_per_line
        finally:
            _x11.XDestroyImage(image)
        rows = []
        for y in range(height):
            line = data[y * stride:y * stride + width * 4]
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
            rows.append(b"\0" + bytes(rgb))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))
