"""A few Xlib calls through ctypes: what xdotool and xprop cannot do for the
tests (send a window manager's close request, watch title changes with the
server's timestamps)."""

import ctypes
import ctypes.util
import select
import threading
import time

_lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_damage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")

_lib.XOpenDisplay.restype = ctypes.c_void_p
_lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
_lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
_lib.XDefaultRootWindow.restype = ctypes.c_ulong
_lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_lib.XInternAtom.restype = ctypes.c_ulong
_lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_lib.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
_lib.XFree.argtypes = [ctypes.c_void_p]
_lib.XPending.argtypes = [ctypes.c_void_p]
_lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_lib.XFlush.argtypes = [ctypes.c_void_p]
_lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_lib.XConnectionNumber.argtypes = [ctypes.c_void_p]

_damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
_damage.XDamageQueryVersion.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
_damage.XDamageCreate.restype = ctypes.c_ulong
_damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]

# Event types and masks of X.h.
CREATE_NOTIFY = 16
PROPERTY_NOTIFY = 28
CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
PROPERTY_CHANGE_MASK = 1 << 22


class _Event(ctypes.Union):
    # XEvent is a union padded to 24 longs; the fields read here sit at
    # fixed long-sized slots on LP64: type, serial, send_event, display, then
    # the event-specific words.
    _fields_ = [("type", ctypes.c_int), ("words", ctypes.c_long * 24)]


class Display:
    """One client connection to the X server named `name` (":N")."""

    def __init__(self, name):
        self._dpy = _lib.XOpenDisplay(name.encode())
        if not self._dpy:
            raise RuntimeError("cannot open display " + name)
        self.root = _lib.XDefaultRootWindow(self._dpy)

    def close(self):
        if self._dpy:
            _lib.XCloseDisplay(self._dpy)
            self._dpy = None

    def atom(self, name):
        return _lib.XInternAtom(self._dpy, name.encode(), 0)

    def select(self, window, mask):
        _lib.XSelectInput(self._dpy, window, mask)
        _lib.XSync(self._dpy, 0)

    def watch_drawing(self, window):
        """Asks for one damage event per drawing request on `window`; returns
        the event type of those events."""
        base, error = ctypes.c_int(), ctypes.c_int()
        if not _damage.XDamageQueryExtension(self._dpy, ctypes.byref(base), ctypes.byref(error)):
            raise RuntimeError("the X server has no DAMAGE extension")
        major, minor = ctypes.c_int(1), ctypes.c_int(1)
        _damage.XDamageQueryVersion(self._dpy, ctypes.byref(major), ctypes.byref(minor))
        _damage.XDamageCreate(self._dpy, window, 0)  # XDamageReportRawRectangles
        _lib.XSync(self._dpy, 0)
        return base.value  # + XDamageNotify (0)

    def name(self, window):
        """The window's WM_NAME, or None while it has none."""
        text = ctypes.c_char_p()
        if not _lib.XFetchName(self._dpy, window, ctypes.byref(text)) or not text.value:
            return None
        value = text.value.decode("latin-1")
        _lib.XFree(text)
        return value

    def next_event(self, timeout):
        """(type, words) of the next event, or None after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while not _lib.XPending(self._dpy):
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([_lib.XConnectionNumber(self._dpy)], [], [], left)
        event = _Event()
        _lib.XNextEvent(self._dpy, ctypes.byref(event))
        return event.type, list(event.words)

    def request_close(self, window):
        """Sends WM_DELETE_WINDOW, as a window manager does when the user
        clicks the window's close button."""
        protocols = self.atom("WM_PROTOCOLS")
        delete = self.atom("WM_DELETE_WINDOW")
        event = _Event()
        words = event.words
        event.type = CLIENT_MESSAGE
        words[4] = window  # window
        words[5] = protocols  # message_type
        words[6] = 32  # format
        words[7] = delete  # data.l[0]
        words[8] = 0  # data.l[1]: CurrentTime
        _lib.XSendEvent(self._dpy, window, 0, 0, ctypes.byref(event))
        _lib.XFlush(self._dpy)


class FrameCounter:
    """Counts the frames a program shows in one window: the program puts each
    whole picture into the window at once, and the server reports every such
    drawing request as a damage event. It tells that a program runs on and
    how many steps a scene has moved on (one a frame). It does not tell that
    input has been handled: the server may still be showing frames that the
    program drew before it read the input."""

    def __init__(self, display_name, window):
        self._x = Display(display_name)
        self._damage_event = self._x.watch_drawing(window)
        self.frames = 0

    def close(self):
        self._x.close()

    def _take_pending(self, timeout):
        event = self._x.next_event(timeout)
        if event is not None and event[0] == self._damage_event:
            self.frames += 1
        return event is not None

    def wait(self, count, timeout):
        """Waits until `count` more frames have been shown; returns the
        number of frames shown in all so far."""
        while self._take_pending(0.0):  # what was drawn before now does not count
            pass
        target = self.frames + count
        deadline = time.monotonic() + timeout
        while self.frames < target:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("the program showed %d of %d frames in %s s" % (count - (target - self.frames), count, timeout))
            self._take_pending(left)
        return self.frames

    def count(self):
        """The frames shown so far."""
        while self._take_pending(0.0):
            pass
        return self.frames


class TitleWatcher:
    """Records every title a top-level window gets, from its creation on,
    with the server's timestamps and the number of frames drawn before it.
    Start it before the program.

    Frames are counted from the server's damage events: the program shows a
    frame by putting the whole picture into the window at once, and the
    server reports that request in order with the title changes."""

    def __init__(self, display_name):
        self._x = Display(display_name)
        self._x.select(self._x.root, SUBSTRUCTURE_NOTIFY_MASK)
        self._wm_name = self._x.atom("WM_NAME")
        self.window = None
        self.frames = 0
        self._damage_event = None
        self.titles = []  # (server time in ms or None for the first, title, frames shown before it)

    def close(self):
        if getattr(self, "_thread", None) and self._running:
            self.stop_collecting()
        self._x.close()

    def wait_for_window(self, timeout):
        deadline = time.monotonic() + timeout
        while self.window is None:
            event = self._x.next_event(max(0.0, deadline - time.monotonic()))
            if event is None:
                raise TimeoutError("no window was created")
            kind, words = event
            if kind == CREATE_NOTIFY and words[4] == self._x.root:
                self.window = words[5]
                # Watch first, then read: a title set in between is not lost.
                self._x.select(self.window, PROPERTY_CHANGE_MASK)
                self._damage_event = self._x.watch_drawing(self.window)
                first = self._x.name(self.window)
                if first is not None:
                    self.titles.append((None, first, 0))
        # A window created without a name gets one soon; read it at once,
        # before the program can change it again.
        while not self.titles:
            event = self._x.next_event(max(0.0, deadline - time.monotonic()))
            if event is None:
                raise TimeoutError("the window got no title")
            self._take(event)
        return self.window

    def _take(self, event):
        kind, words = event
        if kind == self._damage_event:
            self.frames += 1
        elif kind == PROPERTY_NOTIFY and words[4] == self.window and words[5] == self._wm_name:
            title = self._x.name(self.window)
            if title is not None:
                self.titles.append((words[6] & 0xFFFFFFFF, title, self.frames))

    def start_collecting(self):
        """Records title changes on a thread of its own, so that each title
        is read as soon as it is set, whatever the test does meanwhile."""
        self._running = True
        self._thread = threading.Thread(target=self._collect, daemon=True)
        self._thread.start()

    def stop_collecting(self):
        self._running = False
        self._thread.join()

    def _collect(self):
        while self._running:
            event = self._x.next_event(0.1)
            if event is not None:
                self._take(event)
