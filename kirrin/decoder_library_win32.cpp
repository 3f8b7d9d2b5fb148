#include <windows.h>

#include <optional>

#include "common/exe_dir.h"
#include "common/owner.h"
#include "kirrin/decoder_library.h"
#include "kirrin/mappings.h"

namespace kirrin {
namespace {

struct LibraryTraits {
    using Native = HMODULE;
    static Native none() { return nullptr; }
    static bool close(Native module) { return FreeLibrary(module) != 0; }
};

template <class Function>
bool find(HMODULE module, const char* name, Function& into) {
    const FARPROC found = GetProcAddress(module, name);
    if (found == nullptr) return false;
    into = reinterpret_cast<Function>(reinterpret_cast<void*>(found));
    return true;
}

std::optional<DecoderLibrary> load() {
    // Only the installation directory's copy, and its own dependencies from
    // there or from System32: never a libde265.dll found on the search path.
    const std::filesystem::path path = common::exe_dir() / "libde265.dll";
    if (!path.is_absolute()) return std::nullopt;
    common::Owner<LibraryTraits> loaded(
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!loaded.valid()) return std::nullopt;
    const HMODULE module = loaded.get();
    DecoderLibrary library{};
    decltype(&de265_init) init = nullptr;
    const bool complete = find(module, "de265_init", init) && find(module, "de265_new_decoder", library.new_decoder) &&
                          find(module, "de265_free_decoder", library.free_decoder) &&
                          find(module, "de265_push_data", library.push_data) &&
                          find(module, "de265_flush_data", library.flush_data) &&
                          find(module, "de265_decode", library.decode) &&
                          find(module, "de265_get_next_picture", library.get_next_picture) &&
                          find(module, "de265_get_image_width", library.get_image_width) &&
                          find(module, "de265_get_image_height", library.get_image_height) &&
                          find(module, "de265_get_chroma_format", library.get_chroma_format) &&
                          find(module, "de265_get_bits_per_pixel", library.get_bits_per_pixel) &&
                          find(module, "de265_get_image_plane", library.get_image_plane) &&
                          find(module, "de265_isOK", library.is_ok) &&
                          find(module, "de265_get_error_text", library.get_error_text);
    if (!complete) return std::nullopt;
    // The library builds its tables with its first decoder and frees them with
    // its last, so a pet between decoders (a still clip needs none) would build
    // them again, for milliseconds, at its next start. A use of our own keeps
    // them for the process.
    if (init() != DE265_OK) return std::nullopt;
    loaded.release();  // the module stays loaded for the process
    return library;
}

}  // namespace

const DecoderLibrary* decoder_library() {
    static const std::optional<DecoderLibrary> loaded = load();
    return loaded ? &*loaded : nullptr;
}

}  // namespace kirrin
