// What kadrix asks the interpreter once, at import, instead of on each call:
// a script's own files cannot shadow it (a `threading.py` beside the script),
// and a call during the interpreter's final cleanup finds it still there.
#pragma once

// Called at import: keeps Python's own answer to "which is the main thread"
// (the built-in _thread's) and tells the console messages what standard
// error was as the interpreter started (error_output.hpp), and the crash
// guard how to see a thread that runs Python (display_watch.hpp).
void learn_from_interpreter();

// True on Python's main thread (after a fork, the thread that forked).
// Needs the interpreter lock; never raises.
bool on_python_main_thread() noexcept;
