// Where a failed call's console message goes: where the script's error
// output goes, by one rule, the same on every system.
// - No sys.stderr at all (pythonw.exe on Windows, descriptor 2 closed as
//   Python started, or set to None): nowhere.
// - sys.stderr is the interpreter's own stream on descriptor 2: ErrorStream
//   writes it there, as a terminal shows it, or as Windows-1250 bytes into a
//   pipe or a file; but when Python was asked for an encoding for that
//   stream (PYTHONIOENCODING, or UTF-8 mode by -X utf8 or PYTHONUTF8=1), a
//   pipe or a file gets the text through the stream, in that encoding, as
//   Python's own writes there do.
// - Anything else (IDLE's shell, Thonny's, a notebook's cell, a redirect,
//   pytest's capture): through sys.stderr, as text, then flushed.
// Whichever way it goes, sys.stdout and sys.stderr are flushed first, so the
// message comes after what the script printed before it.
// A raw write lets the interpreter lock go while the stream takes none of
// it (a full pipe, a stopped terminal) and Ctrl+C stops it, as Python's own
// writes do; after ErrorStream::kLostAfterSeconds with nothing taken, the
// rest of the message is lost and the call goes on.
// NOTE: the message never raises. A stream whose write or flush fails, or
// that is no stream at all, loses the message; the call still returns None.
#pragma once

#include "render/error_stream.hpp"

// Called at import: what standard error was as the interpreter started, the
// encoding Python writes there, and whether that encoding was asked for.
void learn_error_output();

// Delivers `message` (nothing when it is empty); `standard_error` is
// descriptor 2 as the call found it. Needs the interpreter lock. False only
// when the write was interrupted by something that is no failure of the
// stream (Ctrl+C during a write that waits, KeyboardInterrupt): that stays
// set, for the script to see.
bool deliver_message(const ConsoleMessage& message, const ErrorStream& standard_error);
