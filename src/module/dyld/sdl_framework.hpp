// Whether dyld found the SDL framework that the module links weakly.
#pragma once

bool sdl_framework_found() noexcept;
