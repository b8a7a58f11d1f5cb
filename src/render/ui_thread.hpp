// Whether this thread may make windows and read their events. macOS's Cocoa
// serves them on the process's main thread alone, and SDL over Cocoa
// crashes or hangs elsewhere; X11 and Windows serve any one thread at a time.
#pragma once

bool ui_works_on_this_thread() noexcept;
