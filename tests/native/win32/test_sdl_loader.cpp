// The Windows loader of SDL2.dll, run under Wine: SDL2.dll is delay-loaded
// by this program as by the module, and lies in a folder of its own that
// is not on PATH. Prints one line per check; exits 1 if any fails.
// Usage: kadrix_sdl_loader_test.exe FOLDER
#include "module/win32/sdl_loader.hpp"

#define SDL_MAIN_HANDLED
#include <SDL.h>
// clang-format off: psapi.h needs windows.h first
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const char* what)
{
    std::printf("%s %s\n", ok ? "ok" : "FAILED", what);
    std::fflush(stdout);
    failures += ok ? 0 : 1;
}

// The full path of every loaded module named SDL2.dll.
std::wstring loaded_sdl(int& count)
{
    HMODULE modules[1024];
    DWORD needed = 0;
    EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed);
    std::wstring found;
    count = 0;
    for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 1024; ++i) {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(modules[i], path, MAX_PATH);
        const wchar_t* name = std::wcsrchr(path, L'\\');
        if (name && _wcsicmp(name + 1, L"SDL2.dll") == 0) {
            found = path;
            ++count;
        }
    }
    return found;
}

// A copy of `folder`\SDL2.dll in `folder`\other, loaded by its full path,
// as PySDL2 loads the one that PYSDL2_DLL_PATH names.
HMODULE load_another(const std::wstring& folder)
{
    const std::wstring other = folder + L"\\other";
    CreateDirectoryW(other.c_str(), nullptr);
    CopyFileW((folder + L"\\SDL2.dll").c_str(), (other + L"\\SDL2.dll").c_str(), FALSE);
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW((other + L"\\SDL2.dll").c_str(), MAX_PATH, full, nullptr);
    return LoadLibraryW(full);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) return 2;
    // Imported, never called, as the module imports it: SDL 2.0.16 lacks it.
    if (argv[1][0] == L'\0') SDL_RenderGeometry(nullptr, nullptr, nullptr, 0, nullptr, 0);
    const std::wstring folder = argv[1];
    int count = 0;
    loaded_sdl(count);
    check(count == 0, "SDL2.dll is not loaded before the loader runs");

    std::wstring error;
    check(!load_sdl_file(folder + L"\\missing\\SDL2.dll", error) &&
              error.find(L"SDL2.dll") != std::wstring::npos,
          "a folder without SDL2.dll fails with a reason that names the file");

    // A 0-byte SDL2.dll: Windows' reason for it has an insert, "%1".
    const std::wstring broken = folder + L"\\broken";
    CreateDirectoryW(broken.c_str(), nullptr);
    CloseHandle(CreateFileW((broken + L"\\SDL2.dll").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    check(!load_sdl_file(broken + L"\\SDL2.dll", error) &&
              error.find(L"%1") == std::wstring::npos &&
              error.find(L"SDL2.dll") != std::wstring::npos,
          "a broken SDL2.dll fails with a reason whose insert is filled");
    check(!load_sdl_file(folder + L"\\..\\old\\SDL2.dll", error) &&
              error.find(L"SDL_RenderGeometry") != std::wstring::npos,
          "an SDL without a function the program imports is refused, naming it");
    loaded_sdl(count);
    check(count == 0, "nothing refused stays loaded");

    const HMODULE other = load_another(folder);
    check(other != nullptr, "another SDL2.dll is loaded first");
    check(load_sdl_file(folder + L"\\SDL2.dll", error), "SDL2.dll loads from its folder");
    check(!load_sdl_file(folder + L"\\other\\SDL2.dll", error), "a second load is refused");

    SDL_version version{};
    SDL_GetVersion(&version);  // the first delay-loaded call
    std::printf("SDL %d.%d.%d\n", version.major, version.minor, version.patch);
    check(version.major == 2, "the delay-loaded call reaches SDL");
    SDL_SetError("kadrix");
    using GetError = const char* (*)();
    const auto chosen_error = reinterpret_cast<GetError>(
        GetProcAddress(static_cast<HMODULE>(loaded_sdl_module()), "SDL_GetError"));
    const auto other_error = reinterpret_cast<GetError>(GetProcAddress(other, "SDL_GetError"));
    check(std::strcmp(chosen_error(), "kadrix") == 0 && std::strcmp(other_error(), "") == 0,
          "the calls go to the loaded copy, not to the other of the same name");

    loaded_sdl(count);
    check(count == 2, "the two copies are loaded");
    wchar_t expected[MAX_PATH] = {};
    GetFullPathNameW((folder + L"\\SDL2.dll").c_str(), MAX_PATH, expected, nullptr);
    wchar_t chosen[MAX_PATH] = {};
    GetModuleFileNameW(static_cast<HMODULE>(loaded_sdl_module()), chosen, MAX_PATH);
    check(_wcsicmp(chosen, expected) == 0, "it is the one from the folder given");
    return failures == 0 ? 0 : 1;
}
