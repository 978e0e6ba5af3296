"""The program's output, forwarded to the client that hosts or embeds the app.

Two kinds of client read what the program prints:
- a client that embeds the app in another one (the "RuvoApp" control) has no console
  anyone reads: the output reaches the embedding app as its control's "python_output"
  event. The program's own streams still get it too, for whoever started the server.
- the client that runs the app in its own process (packaged mode) writes the output
  to its standard output, marking error output; the program's streams lead to that
  same place, so while such a client listens they are not written to as well.

A console client gets the output a line at a time (a print is one line, not two);
an unfinished line goes out on flush, or to the program's own stream when the client
goes away, so nothing is lost.
"""

from __future__ import annotations

import sys
import threading
import weakref

from .wire import Action

_listeners: "weakref.WeakSet" = weakref.WeakSet()  # sessions of embedding clients
_hosts: "weakref.WeakSet" = weakref.WeakSet()  # sessions of clients whose console is ours
_sending = threading.local()  # output made while forwarding is not forwarded again


class _Tee:
    """A text stream that hands what is written to the listening sessions."""

    def __init__(self, inner, is_stderr: bool):
        self._inner = inner
        self._is_stderr = is_stderr
        self._pending = ""  # the unfinished line a console client has not been sent yet
        self._lock = threading.RLock()

    def write(self, text):
        if not isinstance(text, str) or getattr(_sending, "active", False) or not (_listeners or _hosts):
            return self._inner.write(text)  # the real stream raises its own errors
        if _listeners:
            self._send(_listeners, text)
        if not _hosts:
            return self._inner.write(text)
        # A console client prints each message as a line of its own.
        with self._lock:
            self._pending += text
            cut = self._pending.rfind("\n") + 1
            whole, self._pending = self._pending[:cut], self._pending[cut:]
        if whole:
            self._send(_hosts, whole)
        return len(text)

    def flush(self):
        with self._lock:
            rest, self._pending = self._pending, ""
        if rest:
            if _hosts:
                self._send(_hosts, rest)
            else:
                self._inner.write(rest)  # the console client went away first
        self._inner.flush()

    def _send(self, sessions, text: str):
        _sending.active = True
        try:
            for session in list(sessions):
                session.send(Action.PYTHON_OUTPUT, {"text": text, "is_stderr": self._is_stderr})
        finally:
            _sending.active = False

    def __getattr__(self, name):  # fileno, encoding, isatty, ...
        return getattr(self._inner, name)


def _wrap_streams():
    if not isinstance(sys.stdout, _Tee):
        sys.stdout = _Tee(sys.stdout, False)
    if not isinstance(sys.stderr, _Tee):
        sys.stderr = _Tee(sys.stderr, True)


def forward_to(session, *, console: bool = False):
    """Send what the program prints from now on to this session's client too.

    With `console`, the client's output is the program's console: the program's own
    streams are left alone while it listens, so nothing shows twice.
    """
    _wrap_streams()
    (_hosts if console else _listeners).add(session)


def stop_forwarding(session):
    _listeners.discard(session)
    if session in _hosts:
        _hosts.discard(session)
        for stream in (sys.stdout, sys.stderr):
            if isinstance(stream, _Tee):
                stream.flush()  # an unfinished line goes to the next listener or the program's stream
