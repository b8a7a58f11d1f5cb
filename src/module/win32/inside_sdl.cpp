// Inside SDL's code: a return address on this thread's stack (as Windows'
// own unwinder walks it) within the image of the SDL2.dll that the module
// loaded, as that image's headers give its size.
#include "module/inside_sdl.hpp"

#include "module/sdl_library.hpp"

#include <windows.h>

#include <cstdint>

namespace {

// Frames taken in one capture; the walk goes on from where one ends.
constexpr ULONG kFramesAtOnce = 62;
// Deeper than any stack between a callback of SDL's and this call, short
// of a runaway recursion: past it, the walk gives up and says no.
constexpr ULONG kMostFrames = 4096;

}  // namespace

bool inside_sdl_code() noexcept
{
    const auto* const base = static_cast<const unsigned char*>(sdl_library_handle());
    if (base == nullptr) return false;
    const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* const nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto begin = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t end = begin + nt->OptionalHeader.SizeOfImage;
    void* frames[kFramesAtOnce];
    for (ULONG skipped = 0; skipped < kMostFrames; skipped += kFramesAtOnce) {
        const USHORT taken = RtlCaptureStackBackTrace(skipped, kFramesAtOnce, frames, nullptr);
        for (USHORT i = 0; i < taken; ++i) {
            const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
            if (address >= begin && address < end) return true;
        }
        if (taken < kFramesAtOnce) return false;
    }
    return false;
}
