#pragma once
// The executable's first stop in main(), before any GUI exists: Python's
// multiprocessing re-launches sys.executable (which points at this program in
// packaged mode) with an interpreter command line, and such a child must run
// Python, not open a window.

namespace qm {

// When argv is a multiprocessing child's, loads libvane_bridge.so (from
// `libraryPath`, or else beside the executable, or else by bare file name),
// runs the interpreter's command-line main with the same argv, stores its
// status in `exitCode` and returns true; main() should then return it.
// Returns false for every other argv (the library is only loaded when the
// vector could be a child's at all).
bool routeMultiprocessingChild(int argc, char** argv, int& exitCode, const char* libraryPath = nullptr);

}  // namespace qm
