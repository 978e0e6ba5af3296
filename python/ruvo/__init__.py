"""ruvo: write the user interface of a quillmoss app in Python."""

from .app import run
from .control import Control
from .controls import *  # noqa: F401,F403 - every catalogue type
from .controls import __all__ as _control_names
from .icons import CupertinoIcons, Icons
from .page import Page
from .session import ControlEvent, MethodError

__all__ = ["run", "Control", "ControlEvent", "MethodError", "Page", "Icons", "CupertinoIcons"] + list(_control_names)
