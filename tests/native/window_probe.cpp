// Calls create_window once with the arguments given and prints what it
// returned ("Renderer" or "None"), as a script would see it.
// Usage: kadrix_window_probe WIDTH HEIGHT R G B TITLE
#define SDL_MAIN_HANDLED
#include "render/window.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fputs("usage: kadrix_window_probe WIDTH HEIGHT R G B TITLE\n", stderr);
        return 2;
    }
    const auto number = [argv](int at) { return std::atoi(argv[at]); };
    const auto renderer =
        create_window(number(1), number(2), number(3), number(4), number(5), argv[6]);
    std::printf("%s\n", renderer ? "Renderer" : "None");
    return 0;
}
