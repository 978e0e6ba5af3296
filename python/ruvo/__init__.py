"""ruvo: write the user interface of a quillmoss app in Python."""

__version__ = "0.1.0"

from . import controls as _controls
from .app import run
from .components import Ref, component, use_effect, use_ref, use_state
from .control import Control
from .icons import CupertinoIcons, Icons
from .media import AdRequest, AudioState, ConsentRequestParameters, ConsentStatus, DebugGeography, ReleaseMode
from .page import Page
from .events import ControlEvent, MethodError

__all__ = ["run", "component", "use_state", "use_effect", "use_ref", "Ref", "Control", "ControlEvent",
           "MethodError", "Page", "Icons", "CupertinoIcons",
           "ReleaseMode", "AudioState", "DebugGeography", "ConsentStatus", "AdRequest",
           "ConsentRequestParameters"] + [
    name for name in _controls.__all__ if name != "Control"]


def __getattr__(name):
    # Control classes (ruvo.Text, ruvo.Row, ...) come from the catalogue on first use.
    if name in _controls._BUILDABLE:
        return getattr(_controls, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__():
    return sorted(set(globals()) | _controls._BUILDABLE)
