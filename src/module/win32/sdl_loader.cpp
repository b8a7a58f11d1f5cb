// SDL2.dll by its full path, and the delay-load helper's hook that sends
// every delay-loaded SDL call there.
#include "module/win32/sdl_loader.hpp"

#include <windows.h>
// clang-format off: delayimp.h needs windows.h first
#include <delayimp.h>
// clang-format on

namespace {

// The copy that the delay-loaded calls go to.
HMODULE chosen = nullptr;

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

// The first function that this module imports from SDL2.dll and `sdl`
// lacks, or an empty string when it has them all.
std::wstring first_missing(HMODULE sdl)
{
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&first_missing), &self);
    const auto* base = reinterpret_cast<const BYTE*>(self);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& delayed =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    if (delayed.VirtualAddress == 0) return {};
    for (const auto* dll =
             reinterpret_cast<const IMAGE_DELAYLOAD_DESCRIPTOR*>(base + delayed.VirtualAddress);
         dll->DllNameRVA != 0; ++dll) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + dll->DllNameRVA), "SDL2.dll") != 0) {
            continue;
        }
        for (const auto* thunk =
                 reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->ImportNameTableRVA);
             thunk->u1.AddressOfData != 0; ++thunk) {
            if (IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal)) continue;
            const auto* named =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData);
            const char* name = reinterpret_cast<const char*>(named->Name);
            if (!GetProcAddress(sdl, name)) return std::wstring(name, name + lstrlenA(name));
        }
    }
    return {};
}

// Called by the delay-load helper: SDL2.dll is the copy chosen above.
FARPROC WINAPI bind_to_chosen(unsigned notice, PDelayLoadInfo info)
{
    if (notice == dliNotePreLoadLibrary && chosen && lstrcmpiA(info->szDll, "SDL2.dll") == 0) {
        return reinterpret_cast<FARPROC>(chosen);
    }
    return nullptr;
}

}  // namespace

extern "C" PfnDliHook __pfnDliNotifyHook2 = &bind_to_chosen;

bool load_sdl_file(const std::wstring& file, std::wstring& error)
{
    if (chosen) {
        error = L"SDL2.dll is loaded already";
        return false;
    }
    // The loader takes its own folder's DLLs only with a full path.
    std::wstring path(32768, L'\0');
    const DWORD length = GetFullPathNameW(file.c_str(), static_cast<DWORD>(path.size()),
                                          path.data(), nullptr);
    if (length == 0 || length >= path.size()) {
        error = file + L": " + describe(GetLastError(), L"SDL2.dll");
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
    const std::wstring missing = first_missing(sdl);
    if (!missing.empty()) {
        FreeLibrary(sdl);
        error = path + L": brak w niej funkcji " + missing +
                L", ta wersja SDL jest za stara dla kadrix";
        return false;
    }
    // NOTE: never freed: the delay-loaded calls go into it from now on.
    chosen = sdl;
    return true;
}

void* loaded_sdl_module()
{
    return chosen;
}
