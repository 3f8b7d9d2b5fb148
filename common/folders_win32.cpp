#include <windows.h>

#include "common/file_io.h"
#include "common/folders.h"
#include "common/path_text.h"
#include "common/syserr.h"

namespace common {
namespace {

bool is_dot(const wchar_t* name) { return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0)); }

// Read-only entries refuse deletion; the flag goes first.
void writable(const std::filesystem::path& path, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
}

Result<void> remove_inside(const std::filesystem::path& folder) {
    WIN32_FIND_DATAW found{};
    const std::filesystem::path pattern = folder / L"*";
    HANDLE opened = FindFirstFileW(pattern.c_str(), &found);
    if (opened == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return {};
        return last_file_error();
    }
    {
        struct Closer {
            HANDLE h;
            ~Closer() { FindClose(h); }
        } closer{opened};
        do {
            if (is_dot(found.cFileName)) continue;
            const std::filesystem::path entry = folder / found.cFileName;
            const DWORD attributes = found.dwFileAttributes;
            writable(entry, attributes);
            const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                if (!link) KIRRIN_TRY(remove_inside(entry));
                if (!RemoveDirectoryW(entry.c_str())) return last_file_error();
            } else if (!DeleteFileW(entry.c_str())) {
                return last_file_error();
            }
        } while (FindNextFileW(opened, &found));
    }
    return {};
}

}  // namespace

Result<void> make_folders(const std::filesystem::path& path) {
    if (path.empty()) return {};
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    if (path.has_parent_path() && path.parent_path() != path) KIRRIN_TRY(make_folders(path.parent_path()));
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return last_file_error();
    return {};
}

Result<void> move_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return last_file_error();
    return {};
}

Result<void> remove_tree(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
        return err(os_error_text(code));
    }
    writable(path, attributes);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        if (!DeleteFileW(path.c_str())) return last_file_error();
        return {};
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) KIRRIN_TRY(remove_inside(path));
    if (!RemoveDirectoryW(path.c_str())) return last_file_error();
    return {};
}

namespace {

std::vector<std::string> names_of(const std::filesystem::path& path, bool folders) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const std::filesystem::path pattern = path / L"*";
    HANDLE opened = FindFirstFileW(pattern.c_str(), &found);
    if (opened == INVALID_HANDLE_VALUE) return names;
    do {
        const DWORD a = found.dwFileAttributes;
        if (is_dot(found.cFileName) || ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) != folders ||
            (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            continue;
        }
        names.push_back(path_text(std::filesystem::path(found.cFileName)));
    } while (FindNextFileW(opened, &found));
    FindClose(opened);
    return names;
}

}  // namespace

std::vector<std::string> folder_names(const std::filesystem::path& path) { return names_of(path, true); }

std::vector<std::string> file_names(const std::filesystem::path& path) { return names_of(path, false); }

}  // namespace common
