#include "common/process.h"

#include "common/path_text.h"

namespace common {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The non-empty components of a path text, "." left out; both separators count.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_separator(path[end])) ++end;
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// Long-path prefixes name the same places as the paths without them.
std::string_view without_prefix(std::string_view path) {
    for (const std::string_view prefix : {"\\\\?\\", "\\\\.\\"}) {
        if (path.starts_with(prefix)) return path.substr(prefix.size());
    }
    return path;
}

}  // namespace

namespace {

// Whether the parts of a file's path are those of the folder's and one more.
bool parts_in_folder(const std::vector<std::string_view>& file_parts,
                     const std::vector<std::string_view>& folder_parts) {
    if (folder_parts.empty() || file_parts.size() != folder_parts.size() + 1) return false;
    for (std::size_t i = 0; i < folder_parts.size(); ++i) {
        if (!same_file_name(file_parts[i], folder_parts[i])) return false;
    }
    return true;
}

}  // namespace

bool lies_in_folder(std::string_view file, std::string_view folder) {
    return parts_in_folder(components(without_prefix(file)), components(without_prefix(folder)));
}

Result<std::vector<FolderProgram>> programs_in_folder(std::span<const std::string_view> names,
                                                      const std::filesystem::path& folder) {
    KIRRIN_TRY_ASSIGN(const std::vector<ProcessEntry> running, list_processes());
    const std::string folder_text = path_text(folder);
    const std::vector<std::string_view> folder_parts = components(without_prefix(folder_text));
    std::vector<FolderProgram> found;
    for (const std::string_view name : names) {
        for (const ProcessEntry& process : running) {
            // Only processes of a wanted name are opened to read their path.
            if (!same_file_name(process.exe_name, name)) continue;
            Result<std::string> image = image_path(process.pid);
            if (image) {
                const std::vector<std::string_view> parts = components(without_prefix(*image));
                // The list's name and the path's last component are one rule: the path's.
                if (!parts_in_folder(parts, folder_parts) || !same_file_name(parts.back(), name)) continue;
            }
            found.push_back({process.pid, process.exe_name, std::move(image)});
        }
    }
    return found;
}

}  // namespace common
