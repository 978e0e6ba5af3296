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
