import importlib.util, os, sys, types

def _sp_mark(label):
    origin = os.environ.get("QUILLMOSS_STARTUP_TRACE", "")
    if origin.isdigit():
        import time
        sys.__stderr__.write("startup-trace %s %.1f\n" % (label, (time.monotonic_ns() - int(origin)) / 1e6))

_sp_mark("py-bootstrap")

os.environ["CRYPTOGRAPHY_OPENSSL_NO_LEGACY"] = "1"
os.environ["OPENBLAS_NUM_THREADS"] = "1"


def _sp_resolve_native_library(name):
    if name is None:
        return None
    if os.path.exists(name):
        return name
    if sys.platform == "ios":
        base = os.path.dirname(sys.executable)
        for candidate in (f"Frameworks/{name}.framework/{name}", f"Frameworks/lib{name}.framework/lib{name}"):
            path = os.path.join(base, candidate)
            if os.path.exists(path):
                return path
        return None
    libdir = os.environ.get("ANDROID_NATIVE_LIBRARY_DIR")
    if libdir:
        for candidate in (f"lib{name}.so", f"{name}.so", name):
            path = os.path.join(libdir, candidate)
            if os.path.exists(path):
                return path
    return None


def _sp_patch_ctypes(ctypes):
    try:
        import ctypes.util
    except ImportError:
        return

    _sp_find_library = ctypes.util.find_library

    def _sp_patched_find_library(name):
        return _sp_resolve_native_library(name) or _sp_find_library(name)

    ctypes.util.find_library = _sp_patched_find_library

    _sp_cdll_init = ctypes.CDLL.__init__

    def _sp_patched_cdll_init(self, name, *args, **kwargs):
        _sp_cdll_init(self, _sp_resolve_native_library(name) or name, *args, **kwargs)

    ctypes.CDLL.__init__ = _sp_patched_cdll_init


class _SpCtypesHook:
    """Patches ctypes when the program first imports it: importing it here would
    cost every start-up, also of programs that never load a native library."""

    @classmethod
    def find_spec(cls, name, path=None, target=None):
        if name != "ctypes":
            return None
        sys.meta_path.remove(cls)
        spec = importlib.util.find_spec(name)
        loader = spec.loader if spec is not None else None
        if loader is None or not hasattr(loader, "exec_module"):
            return spec
        real_exec = loader.exec_module

        def exec_module(module):
            real_exec(module)
            _sp_patch_ctypes(module)

        loader.exec_module = exec_module
        return spec


if "ctypes" in sys.modules:
    _sp_patch_ctypes(sys.modules["ctypes"])
else:
    sys.meta_path.insert(0, _SpCtypesHook)


_sp_console = open({outLogFilename}, "w+", buffering=1, encoding="utf-8", errors="backslashreplace")


class _TeeWriter:
    def __init__(self, native, file):
        self._native = native
        self._file = file
        self._line = ""

    def write(self, text):
        if not text:
            return 0
        self._line += text
        while "\n" in self._line:
            line, self._line = self._line.split("\n", 1)
            if line:
                try:
                    self._native.write(line + "\n")
                except Exception:
                    pass
        if self._file.closed:
            # After sys.exit the capture is closed; late output (shutdown warnings) still
            # reaches the native stream.
            return len(text)
        return self._file.write(text)

    def flush(self):
        try:
            if self._line:
                self._native.write(self._line)
                self._line = ""
            self._native.flush()
        except Exception:
            pass
        if not self._file.closed:
            self._file.flush()

    def isatty(self):
        return False

    def fileno(self):
        return self._file.fileno()


sys.stdout = _TeeWriter(sys.stdout, _sp_console)
sys.stderr = _TeeWriter(sys.stderr, _sp_console)

import vane_bridge

_sp_exit_port = [int(os.environ["RUVO_VANE_BRIDGE_EXIT_PORT"])]


def ruvo_exit(code=0):
    try:
        # Everything written so far is in the capture file before the client reads it.
        for _sp_stream in (sys.stdout, sys.stderr):
            try:
                _sp_stream.flush()
            except Exception:
                pass
        vane_bridge.send_bytes(_sp_exit_port[0], str(code).encode("utf-8"))
    finally:
        try:
            _sp_console.close()
        except Exception:
            pass


sys.exit = ruvo_exit

if hasattr(vane_bridge, "add_session_restart_handler"):

    def _sp_on_session_restart(ports):
        if "exit" in ports:
            _sp_exit_port[0] = ports["exit"]

    vane_bridge.add_session_restart_handler(_sp_on_session_restart)


def _sp_run_module_as_main(module_name):
    spec = importlib.util.find_spec(module_name)
    if spec is None:
        raise ImportError("module %r not found" % module_name)
    if spec.submodule_search_locations is not None:
        main_name = module_name + ".__main__"
        spec = importlib.util.find_spec(main_name)
        if spec is None:
            raise ImportError(
                ("%r is a package and cannot be directly executed: " % module_name) + ("no %r module" % main_name)
            )
    loader = spec.loader
    if loader is None or not hasattr(loader, "get_code"):
        raise ImportError("module %r cannot be executed" % module_name)
    code = loader.get_code(spec.name)
    if code is None:
        raise ImportError("module %r has no executable Python code" % module_name)
    main = types.ModuleType("__main__")
    main.__dict__.update(
        __spec__=spec,
        __file__=spec.origin,
        __cached__=spec.cached,
        __loader__=loader,
        __package__=spec.parent,
        __builtins__=__builtins__,
    )
    sys.modules["__main__"] = main
    sys.modules["__mp_main__"] = main
    os.environ.pop("PYTHONINSPECT", None)
    exec(code, main.__dict__)


_sp_failed = False
try:
    import certifi

    os.environ["SSL_CERT_FILE"] = certifi.where()
    if os.environ.get("RUVO_PLATFORM") == "android":
        import ssl

        ssl._create_default_https_context = lambda: ssl.create_default_context(cafile=certifi.where())
    sys.argv = {argv}
    if {host_executable}:
        sys.executable = {host_executable}
        sys._base_executable = {host_executable}
    _sp_mark("py-main-module")
    _sp_run_module_as_main({module_name})
except Exception as _sp_error:
    import traceback

    # What the user sees starts in their own code: this script's frames, and the
    # import machinery's on the way in, are ours.
    _sp_tb = _sp_error.__traceback__
    while _sp_tb is not None and (_sp_tb.tb_frame.f_code.co_filename == "<sp_script>"
                                  or _sp_tb.tb_frame.f_code.co_filename.startswith("<frozen ")):
        _sp_tb = _sp_tb.tb_next
    traceback.print_exception(type(_sp_error), _sp_error, _sp_tb)
    _sp_failed = True

sys.exit(100 if _sp_failed else 0)
