// Inside SDL's code: a return address on this thread's stack (as the C++
// runtime's unwinder walks it) in the image that holds SDL_Init, as the
// dynamic loader names images.
#include "module/inside_sdl.hpp"

#include <SDL.h>

#include <dlfcn.h>
#include <unwind.h>

#include <cstdint>

namespace {

const void* sdl_image() noexcept
{
    static const void* const image = [] {
        Dl_info info{};
        return dladdr(reinterpret_cast<const void*>(&SDL_Init), &info) != 0
                   ? static_cast<const void*>(info.dli_fbase)
                   : nullptr;
    }();
    return image;
}

// Deeper than any stack between a callback of SDL's and this call, short
// of a runaway recursion: past it, the walk gives up and says no.
constexpr int kMostFrames = 4096;

struct Walk {
    const void* image;
    int frames = 0;
    bool inside = false;
};

_Unwind_Reason_Code look_at(_Unwind_Context* context, void* data) noexcept
{
    Walk& walk = *static_cast<Walk*>(data);
    Dl_info info{};
    const auto address = reinterpret_cast<const void*>(_Unwind_GetIP(context));
    if (dladdr(address, &info) != 0 && info.dli_fbase == walk.image) {
        walk.inside = true;
        return _URC_END_OF_STACK;
    }
    return ++walk.frames < kMostFrames ? _URC_NO_REASON : _URC_END_OF_STACK;
}

}  // namespace

bool inside_sdl_code() noexcept
{
    Walk walk{sdl_image()};
    if (walk.image == nullptr) return false;
    _Unwind_Backtrace(&look_at, &walk);
    return walk.inside;
}
