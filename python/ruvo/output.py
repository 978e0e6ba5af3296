"""The program's output, forwarded to clients that embed the app.

An app shown inside another app (the "RuvoApp" control) has no console of its own that
anyone reads: what it prints goes to the client as python-output messages, which the
embedding app receives as its control's "python_output" event. Output still goes to the
program's own streams as well, so nothing is lost when no client listens.
"""

from __future__ import annotations

import sys
import threading
import weakref

from .wire import Action

_listeners: "weakref.WeakSet" = weakref.WeakSet()  # sessions of embedding clients
_sending = threading.local()  # output made while forwarding is not forwarded again


class _Tee:
    """A text stream that writes through and hands each piece to the listening sessions."""

    def __init__(self, inner, is_stderr: bool):
        self._inner = inner
        self._is_stderr = is_stderr

    def write(self, text):
        written = self._inner.write(text)
        if text and _listeners and not getattr(_sending, "active", False):
            _sending.active = True
            try:
                for session in list(_listeners):
                    session.send(Action.PYTHON_OUTPUT, {"text": text, "is_stderr": self._is_stderr})
            finally:
                _sending.active = False
        return written

    def __getattr__(self, name):  # flush, fileno, encoding, isatty, ...
        return getattr(self._inner, name)


def forward_to(session):
    """Send what the program prints from now on to this session's client too."""
    if not isinstance(sys.stdout, _Tee):
        sys.stdout = _Tee(sys.stdout, False)
    if not isinstance(sys.stderr, _Tee):
        sys.stderr = _Tee(sys.stderr, True)
    _listeners.add(session)


def stop_forwarding(session):
    _listeners.discard(session)
