// Why SDL could not reach the X11 or Wayland display that the environment
// names: each library that SDL's driver loads is tried the same way SDL
// loads it (dlopen, then let go), then the server itself.
#include "render/display_probe.hpp"

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

struct Library {
    const char* file;    // as SDL's driver loads it
    const char* name;    // as a user knows it
    const char* debian;  // the package that has it, on Debian and Ubuntu
    const char* fedora;  // and on Fedora
};

constexpr Library kX11[] = {
    {"libX11.so.6", "libX11", "libx11-6", "libX11"},
    {"libXext.so.6", "libXext", "libxext6", "libXext"},
};

constexpr Library kWayland[] = {
    {"libwayland-client.so.0", "libwayland-client", "libwayland-client0", "libwayland-client"},
    {"libwayland-egl.so.1", "libwayland-egl", "libwayland-egl1", "libwayland-egl"},
    {"libwayland-cursor.so.0", "libwayland-cursor", "libwayland-cursor0", "libwayland-cursor"},
    {"libxkbcommon.so.0", "libxkbcommon", "libxkbcommon0", "libxkbcommon"},
};

constexpr Library kOpenGl[] = {
    {"libGL.so.1", "libGL", "libgl1 libgl1-mesa-dri", "mesa-libGL mesa-dri-drivers"},
    {"libEGL.so.1", "libEGL", "libegl1 libgl1-mesa-dri", "mesa-libEGL mesa-dri-drivers"},
};

bool loads(const char* file)
{
    void* library = dlopen(file, RTLD_LAZY | RTLD_LOCAL);
    if (!library) return false;
    dlclose(library);
    return true;
}

template <std::size_t N>
const Library* first_missing(const Library (&libraries)[N])
{
    for (const Library& library : libraries) {
        if (!loads(library.file)) return &library;
    }
    return nullptr;
}

// The variable's value as it may be shown: printable ASCII, at most 64 bytes.
struct Shown {
    char text[68] = {};
};

Shown shown(const char* value)
{
    Shown out;
    std::size_t i = 0;
    for (; value[i] != '\0' && i < 64; ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        out.text[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (value[i] != '\0') out.text[i++] = '~';
    return out;
}

// Whether a server answers at the display the environment names, asked
// through the client library itself; true when that cannot be told.
bool server_answers(const char* file, const char* open, const char* close)
{
    using Open = void* (*)(const char*);
    using Close = int (*)(void*);
    void* library = dlopen(file, RTLD_LAZY | RTLD_LOCAL);
    if (!library) return true;
    const auto connect = reinterpret_cast<Open>(dlsym(library, open));
    const auto disconnect = reinterpret_cast<Close>(dlsym(library, close));
    bool answers = true;
    if (connect && disconnect) {
        void* connection = connect(nullptr);
        answers = connection != nullptr;
        if (connection) disconnect(connection);
    }
    dlclose(library);
    return answers;
}

// The texts below are Windows-1250 bytes; what goes into them is ASCII.
template <std::size_t N>
void explain(const char* variable, const char* value, const char* driver,
             const Library (&libraries)[N], bool (*answers)(), const char* fallback, char* out,
             std::size_t size)
{
    const Shown where = shown(value);
    if (const Library* missing = first_missing(libraries)) {
        // "%s=%s jest ustawione, ale sterownik %s biblioteki SDL nie mógł wystartować:
        // brakuje %s (w Debianie lub Ubuntu: apt install %s; w Fedorze: dnf install %s)"
        std::snprintf(out, size,
                      "%s=%s jest ustawione, ale sterownik %s biblioteki SDL nie m\xF3g\xB3 "
                      "wystartowa\xE6: brakuje %s (w Debianie lub Ubuntu: apt install %s; "
                      "w Fedorze: dnf install %s)",
                      variable, where.text, driver, missing->name, missing->debian,
                      missing->fedora);
    } else if (!answers()) {
        // "...: żaden serwer X (kompozytor Waylanda) nie przyjął tam połączenia"
        std::snprintf(out, size,
                      "%s=%s jest ustawione, ale sterownik %s biblioteki SDL nie m\xF3g\xB3 "
                      "wystartowa\xE6: \xBF" "aden %s nie przyj\xB9\xB3 tam po\xB3\xB9" "czenia",
                      variable, where.text, driver,
                      driver[0] == 'X' ? "serwer X" : "kompozytor Waylanda");
    } else {
        // "... (SDL uruchomił tylko swój sterownik obrazu \"%s\", który niczego nie pokazuje)"
        std::snprintf(out, size,
                      "%s=%s jest ustawione, ale sterownik %s biblioteki SDL nie m\xF3g\xB3 "
                      "wystartowa\xE6 (SDL uruchomi\xB3 tylko sw\xF3j sterownik obrazu \"%s\", "
                      "kt\xF3ry niczego nie pokazuje)",
                      variable, where.text, driver, fallback);
    }
}

bool x_server_answers()
{
    return server_answers("libX11.so.6", "XOpenDisplay", "XCloseDisplay");
}

bool wayland_compositor_answers()
{
    return server_answers("libwayland-client.so.0", "wl_display_connect", "wl_display_disconnect");
}

}  // namespace

bool explain_unreachable_display(const char* fallback_driver, char* out, std::size_t size)
{
    const char* x11 = std::getenv("DISPLAY");
    if (x11 && *x11) {
        explain("DISPLAY", x11, "X11", kX11, &x_server_answers, fallback_driver, out, size);
        return true;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) {
        explain("WAYLAND_DISPLAY", wayland, "Wayland", kWayland, &wayland_compositor_answers,
                fallback_driver, out, size);
        return true;
    }
    return false;
}

bool explain_renderer_failure(char* out, std::size_t size)
{
    if (loads(kOpenGl[0].file) || loads(kOpenGl[1].file)) return false;
    // " (nie znaleziono biblioteki OpenGL: w Debianie lub Ubuntu: apt install %s;
    // w Fedorze: dnf install %s)"
    std::snprintf(out, size,
                  " (nie znaleziono biblioteki OpenGL: w Debianie lub Ubuntu: apt install %s; "
                  "w Fedorze: dnf install %s)",
                  kOpenGl[0].debian, kOpenGl[0].fedora);
    return true;
}
