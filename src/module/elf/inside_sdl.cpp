// Inside SDL's code: a return address on this thread's stack (as the C++
// runtime's unwinder walks it) in one of the executable segments of the
// object that holds SDL_Init, found once through the loader's list of loaded
// objects. The module links SDL, so that object stays for the process.
#include "module/inside_sdl.hpp"

#include <SDL.h>

#include <link.h>
#include <unwind.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

struct Span {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

struct SdlCode {
    std::array<Span, 8> spans{};
    std::size_t count = 0;

    bool holds(std::uintptr_t address) const noexcept
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (address >= spans[i].begin && address < spans[i].end) return true;
        }
        return false;
    }
};

int note_sdl(dl_phdr_info* info, std::size_t, void* data) noexcept
{
    SdlCode found;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
        if (found.count == found.spans.size()) break;
        const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        found.spans[found.count++] = Span{begin, begin + segment.p_memsz};
    }
    if (!found.holds(reinterpret_cast<std::uintptr_t>(&SDL_Init))) return 0;
    *static_cast<SdlCode*>(data) = found;
    return 1;
}

const SdlCode& sdl_code() noexcept
{
    static const SdlCode code = [] {
        SdlCode found;
        dl_iterate_phdr(&note_sdl, &found);
        return found;
    }();
    return code;
}

// Deeper than any stack between a callback of SDL's and this call, short
// of a runaway recursion: past it, the walk gives up and says no.
constexpr int kMostFrames = 4096;

struct Walk {
    const SdlCode& code;
    int frames = 0;
    bool inside = false;
};

_Unwind_Reason_Code look_at(_Unwind_Context* context, void* data) noexcept
{
    Walk& walk = *static_cast<Walk*>(data);
    const auto address = static_cast<std::uintptr_t>(_Unwind_GetIP(context));
    if (walk.code.holds(address)) {
        walk.inside = true;
        return _URC_END_OF_STACK;
    }
    return ++walk.frames < kMostFrames ? _URC_NO_REASON : _URC_END_OF_STACK;
}

}  // namespace

bool inside_sdl_code() noexcept
{
    Walk walk{sdl_code()};
    if (walk.code.count == 0) return false;
    _Unwind_Backtrace(&look_at, &walk);
    return walk.inside;
}
