#pragma once
// Shared between the interpreter host and the port module. Nothing here is exported.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

namespace vane {

// The one interpreter of the process, as the other threads see it.
//
// Calls that arrive from foreign threads (the client's UI thread) must not touch
// an interpreter that is starting, finalising or gone: waiting for the lock of a
// finalised interpreter ends the waiting thread inside CPython. So those calls
// enter through ForeignCall, and the thread that finalises first closes the gate
// and lets every call already inside finish before it tears the interpreter down.
enum class Phase { Idle, Starting, Alive, Finishing };

// Claims the interpreter for a new run when none exists. False: one is already
// starting, running or finishing (the process-reuse case).
bool claimInterpreter();
// The claiming run reports that Py_Initialize succeeded; foreign calls may enter.
void markAlive();
// Gives up a claim whose start failed before the interpreter came alive.
void releaseClaim();
bool interpreterAlive();

// Closes the gate, waits (with the GIL released) for calls already inside, drops
// every Python handler and finalises the interpreter. Runs on the thread that
// holds the GIL.
void shutdownInterpreter();

// RAII entry for a foreign call; false when there is no live interpreter.
class ForeignCall {
public:
    ForeignCall();
    ~ForeignCall();
    ForeignCall(const ForeignCall&) = delete;
    ForeignCall& operator=(const ForeignCall&) = delete;
    explicit operator bool() const { return entered_; }

private:
    bool entered_ = false;
};

// The GIL for a foreign call, entered through ForeignCall. A thread that had
// no Python thread state keeps the one it is given, released between calls,
// instead of building and tearing one down per call (the UI thread makes one
// call per message). Kept states die with their interpreter.
class ForeignGil {
public:
    ForeignGil();
    ~ForeignGil();
    ForeignGil(const ForeignGil&) = delete;
    ForeignGil& operator=(const ForeignGil&) = delete;

private:
    bool keep_ = false;
    PyGILState_STATE state_{};
    std::uint64_t generation_ = 0;
};

// Prints the pending Python error through the standard printer. A SystemExit is
// not allowed to end the process from inside the library: it is reported and
// its status returned (0 for None). Other exceptions return 1.
int reportPythonError();

// Registers "vane_bridge" in the built-in module table (before interpreter start).
bool appendBridgeInittab();

// Empties the handler table and the restart-handler list. GIL held.
void dropAllHandlers();

// Forgets the tables without touching the objects (their interpreter is gone).
void forgetAllHandlers();

// Posts an integer to a port through the bound native-port interface, if any.
bool postIntToPort(int64_t port, int64_t value);

}  // namespace vane
