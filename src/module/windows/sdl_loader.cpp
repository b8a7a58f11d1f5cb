// SDL2.dll by its full path. Once loaded, the delay-load helper's own
// LoadLibrary("SDL2.dll") at the first SDL call finds it among the loaded
// modules, as it finds PySDL2's, which is the same file.
#include "module/windows/sdl_loader.hpp"

#include <windows.h>

namespace {

// Windows' text for an error code, without its line end. Some texts name
// the file they are about as an insert ("%1 is not a valid Win32
// application."): it reads `file`.
std::wstring describe(DWORD code, const std::wstring& file)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring out = length ? std::wstring(text, length) : L"error " + std::to_wstring(code);
    LocalFree(text);
    while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r' || out.back() == L' ')) {
        out.pop_back();
    }
    for (std::size_t at = out.find(L"%1"); at != std::wstring::npos;
         at = out.find(L"%1", at + file.size())) {
        out.replace(at, 2, file);
    }
    return out;
}

}  // namespace

bool load_sdl_from(const std::wstring& folder, std::wstring& error)
{
    // The loader takes its own folder's DLLs only with a full path.
    const std::wstring given = folder + L"\\SDL2.dll";
    std::wstring path(32768, L'\0');
    const DWORD length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(path.size()),
                                          path.data(), nullptr);
    if (length == 0 || length >= path.size()) {
        error = given + L": " + describe(GetLastError(), L"SDL2.dll");
        return false;
    }
    path.resize(length);
    // The DLL's own folder is searched for what it needs, PATH is not.
    const HMODULE sdl = LoadLibraryExW(path.c_str(), nullptr,
                                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                                           LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!sdl) {
        error = path + L": " + describe(GetLastError(), L"SDL2.dll");
        return false;
    }
    // NOTE: never freed: the delay-loaded calls go into it from now on.
    return true;
}
