/*
 * Treats the folder tree itself as the record of what is installed: this code caches nothing, so a
 * lookup reads the character's record again. Package bytes pass check_package before
 * install_package, which writes a staging folder, moves the current character aside and moves the
 * new one in; removal begins with the same move aside. Listing, installing and removing all rely
 * on find_installed to decide whether a folder is a character. Staging names are fixed per id, so
 * two changes to one id must not run at once.
 */
#include "kirrin/library.h"

#include <algorithm>

#include "common/exe_dir.h"
#include "common/file_io.h"
#include "common/folders.h"
#include "common/path_text.h"

namespace kirrin {
namespace {

// Staging names start with a dot, which no sanitised id does.
std::filesystem::path staging(std::string_view id, std::string_view what) {
    // Beside the characters, so taking the final name is a move within one folder: "fox" and "new"
    // give ".fox.new".
    return library_folder() / common::path_from_utf8("." + std::string(id) + "." + std::string(what));
}

// Stops at the first failure with the folder half written; install_package then removes it.
common::Result<void> write_files(const std::filesystem::path& folder, const Package& package) {
    KIRRIN_TRY(common::make_folders(folder));
    for (const ZipFile& file : package.files) {
        const std::filesystem::path target = folder / common::path_from_utf8(file.name);
        // A package name may hold subfolders, which must exist before the file is written.
        KIRRIN_TRY(common::make_folders(target.parent_path()));
        KIRRIN_TRY(common::write_file(target, file.bytes, common::Sync::to_disk));
    }
    return {};
}

// A clean-up whose failure changes nothing the caller reports.
void tidy_up(const std::filesystem::path& path) { static_cast<void>(common::remove_tree(path)); }

common::Err failed(std::string_view what, const std::string& why) { return common::err(std::string(what) + why); }

}  // namespace

std::filesystem::path default_folder() { return common::exe_dir(); }

std::filesystem::path character_folder(std::string_view id) {
    if (id == DEFAULT_CHARACTER) return default_folder();
    return library_folder() / common::path_from_utf8(id);
}

CharacterInfo default_character() {
    common::Result<CharacterInfo> read = read_character(default_folder());
    // A record with another id is refused too, so the result carries DEFAULT_CHARACTER as its id
    // either way.
    if (read && read->id == DEFAULT_CHARACTER) return std::move(read).value();
    return {std::string(DEFAULT_CHARACTER), "默认角色", "", "", "", "", std::nullopt};
}

std::vector<InstalledCharacter> installed_characters() {
    std::vector<InstalledCharacter> all{{default_character(), default_folder()}};
    std::vector<std::string> names = common::folder_names(library_folder());
    // Byte order, so "Zed" comes before "ann".
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // Passes over staging folders left by an interrupted install or removal.
        if (name.empty() || name.front() == '.') continue;
        if (std::optional<InstalledCharacter> found = find_installed(name)) all.push_back(std::move(*found));
    }
    return all;
}

std::optional<InstalledCharacter> find_installed(std::string_view id) {
    // An empty id would name the library folder itself, and an empty library folder would make the
    // path relative to the working directory.
    if (id.empty() || id == DEFAULT_CHARACTER || library_folder().empty()) return std::nullopt;
    const std::filesystem::path folder = character_folder(id);
    common::Result<CharacterInfo> info = read_character(folder);
    if (!info || info->id != id) return std::nullopt;
    return InstalledCharacter{std::move(info).value(), folder};
}

common::Result<InstallOutcome> install_package(const Package& package, bool replace) {
    const std::string& id = package.info.id;
    if (library_folder().empty()) return common::err("找不到用户的应用程序数据文件夹（%APPDATA%）");
    InstallOutcome outcome{false, package.info, std::nullopt};
    const std::filesystem::path target = character_folder(id);
    const bool exists = common::entry_exists(target);
    if (exists) {
        // A folder without a usable record still occupies the id: existing stays empty, and
        // without replace nothing is written.
        if (std::optional<InstalledCharacter> there = find_installed(id)) outcome.existing = there->info;
        if (!replace) return outcome;
    }
    const std::filesystem::path fresh = staging(id, "new");
    const std::filesystem::path old = staging(id, "old");
    // What an earlier attempt that broke off left.
    KIRRIN_TRY(common::remove_tree(fresh));
    KIRRIN_TRY(common::remove_tree(old));
    if (common::Result<void> written = write_files(fresh, package); !written) {
        tidy_up(fresh);
        return failed("写入角色文件失败：", written.error());
    }
    // Up to here the installed character is untouched; it moves only now, to free its name for the
    // complete new folder.
    if (exists) {
        if (common::Result<void> moved = common::move_entry(target, old); !moved) {
            tidy_up(fresh);
            return failed("无法替换已安装的角色：", moved.error());
        }
    }
    if (common::Result<void> moved = common::move_entry(fresh, target); !moved) {
        if (exists) static_cast<void>(common::move_entry(old, target));  // the old one back in its place
        tidy_up(fresh);
        return failed("无法安装角色：", moved.error());
    }
    tidy_up(old);  // a failure leaves only a hidden folder, removed next time
    outcome.installed = true;
    return outcome;
}

common::Result<InstallOutcome> install_archive(std::string_view archive, bool replace) {
    KIRRIN_TRY_ASSIGN(const Package package, check_package(archive));
    return install_package(package, replace);
}

std::vector<std::string> install_shipped_characters() {
    std::vector<std::string> problems;
    const std::filesystem::path shipped = default_folder() / SHIPPED_FOLDER;
    std::vector<std::string> names = common::file_names(shipped);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // Skips names no longer than the extension first, since the substr start would otherwise
        // wrap around below zero.
        if (name.size() <= PACKAGE_EXTENSION.size() ||
            name.substr(name.size() - PACKAGE_EXTENSION.size()) != PACKAGE_EXTENSION) {
            continue;
        }
        const common::Result<std::string> bytes = common::read_file(shipped / common::path_from_utf8(name));
        // A read error becomes the package's error, so one branch below reports both kinds.
        common::Result<Package> package = bytes ? check_package(*bytes)
                                                : common::Result<Package>(common::err(bytes.error()));
        if (!package) {
            problems.push_back(name + "：" + package.error());
            continue;
        }
        const std::optional<InstalledCharacter> there = find_installed(package->info.id);
        // Only equality counts: with 1.2 installed and 1.1 shipped, 1.1 is installed.
        if (there && there->info.version == package->info.version) continue;
        if (common::Result<InstallOutcome> done = install_package(*package, true); !done) {
            problems.push_back(name + "：" + done.error());
        }
    }
    return problems;
}

common::Result<void> remove_character(std::string_view id) {
    if (id == DEFAULT_CHARACTER) return common::err("默认角色不能删除");
    // Also turns away an empty id, so the move below cannot take the whole library folder.
    if (!find_installed(id)) return common::err("没有安装角色「" + std::string(id) + "」");
    // Moved aside first, so a removal that breaks off leaves no half a character.
    const std::filesystem::path old = staging(id, "old");
    KIRRIN_TRY(common::remove_tree(old));
    if (common::Result<void> moved = common::move_entry(character_folder(id), old); !moved) {
        return failed("无法删除角色：", moved.error());
    }
    // The character is gone once moved, so a failed deletion is not reported; the next install or
    // removal of this id clears the remains.
    tidy_up(old);
    return {};
}

}  // namespace kirrin
