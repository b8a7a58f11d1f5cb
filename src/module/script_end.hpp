// The script's end: kadrix's exit handler, which closes the other threads'
// windows while Python can still serve them (another program's event
// watches are Python code), lets their threads back into Python, and then
// keeps SDL's turn for the rest of the process (see process_state.hpp).
#pragma once

// Registers the exit handler that marks the script's end. Once, at import.
void watch_script_end();
