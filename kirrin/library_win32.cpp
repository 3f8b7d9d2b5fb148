/*
 * Asks the shell for the folder on each call, and frees the returned string whether or not the
 * request succeeded.
 */
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "kirrin/library.h"

namespace kirrin {

std::filesystem::path library_folder() {
    PWSTR roaming = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming)) && roaming != nullptr) {
        folder = std::filesystem::path(roaming) / L"Kirrin" / L"characters";
    }
    CoTaskMemFree(roaming);
    return folder;
}

}  // namespace kirrin
