// SdlSignals on POSIX systems: sigaction, which a forked child may call.
#include "render/sdl_signals.hpp"

#include <signal.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
constexpr int kCount = sizeof kSignals / sizeof kSignals[0];

// For each signal: the action before SDL_Init, and SDL's own once it put
// one in (taken is false until it does, and again once it is given back).
// A start beside a running SDL (a window opened while another waits)
// changes nothing, and so leaves the record of the first.
struct Taken {
    struct sigaction before;
    struct sigaction sdls;
    bool taken;
};
Taken taken[kCount] = {};
struct sigaction starting[kCount] = {};  // the actions as the latest start began

bool same_handler(const struct sigaction& a, const struct sigaction& b)
{
    if ((a.sa_flags & SA_SIGINFO) != (b.sa_flags & SA_SIGINFO)) return false;
    return (a.sa_flags & SA_SIGINFO) ? a.sa_sigaction == b.sa_sigaction
                                     : a.sa_handler == b.sa_handler;
}

}  // namespace

namespace sdl_signals {

void note_before_start() noexcept
{
    for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], nullptr, &starting[i]);
}

void note_after_start() noexcept
{
    for (int i = 0; i < kCount; ++i) {
        struct sigaction now {};
        sigaction(kSignals[i], nullptr, &now);
        if (same_handler(now, starting[i])) continue;
        taken[i] = Taken{starting[i], now, true};
    }
}

void give_back() noexcept
{
    for (int i = 0; i < kCount; ++i) {
        if (!taken[i].taken) continue;
        struct sigaction now {};
        sigaction(kSignals[i], nullptr, &now);
        if (same_handler(now, taken[i].sdls)) sigaction(kSignals[i], &taken[i].before, nullptr);
        taken[i].taken = false;
    }
}

}  // namespace sdl_signals
