// Whether dyld found the SDL framework that the module links weakly, with
// every SDL function the module calls.
#pragma once

bool sdl_framework_found() noexcept;

// The first SDL function that the module calls and the framework lacks (an
// SDL too old for kadrix: dyld leaves such a function at address zero), or
// nullptr when it has them all.
const char* sdl_function_missing() noexcept;
