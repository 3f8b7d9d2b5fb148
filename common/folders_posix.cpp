// Host build: the same contract over POSIX, worded as file_io_posix.cpp words it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/file_io.h"
#include "common/folders.h"
#include "common/path_text.h"
#include "common/syserr.h"

namespace common {
namespace {

Err code_error(const std::error_code& ec) {
    return err(format_os_error(std::strerror(ec.value()), static_cast<std::uint32_t>(ec.value())));
}

}  // namespace

Result<void> make_folders(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return code_error(ec);
    return {};
}

Result<void> move_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
    struct stat existing {};
    if (lstat(to.c_str(), &existing) == 0) return code_error(std::make_error_code(std::errc::file_exists));
    if (std::rename(from.c_str(), to.c_str()) != 0) return last_file_error();
    return {};
}

Result<void> remove_tree(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);  // does not follow links
    if (ec) return code_error(ec);
    return {};
}

std::vector<std::string> folder_names(const std::filesystem::path& path) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) names.push_back(path_text(it->path().filename()));
    }
    return names;
}

std::vector<std::string> file_names(const std::filesystem::path& path) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) names.push_back(path_text(it->path().filename()));
    }
    return names;
}

}  // namespace common
