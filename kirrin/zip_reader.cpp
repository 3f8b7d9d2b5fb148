/*
 * Unpacks a zip archive held in memory into a list of names and contents, and refuses the whole
 * archive at the first entry that breaks a rule. Minizip reads the bytes through callbacks over a
 * memory stream that the archive object owns together with the open handle. For each entry the
 * name, file type and uniqueness are checked first, then the declared size against the limits, and
 * only then is the data decompressed. Decompression counts the real bytes again, because the
 * header's size is only a claim.
 */
#include "kirrin/zip_reader.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace kirrin {
namespace {

// The archive as minizip's file functions see it: one stream over the bytes.
struct Memory {
    // A view, not a copy: the archive's bytes must outlive the stream.
    std::string_view bytes;
    std::uint64_t at = 0;
};

// The opaque pointer is the Memory itself and is returned as the stream, so there is nothing to
// allocate here or to free in memory_close.
voidpf ZCALLBACK memory_open(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK memory_read(voidpf, voidpf stream, void* buf, uLong size) {
    Memory& m = *static_cast<Memory*>(stream);
    // Clamping the position keeps the unsigned subtraction from wrapping; at or past the end, left
    // is 0.
    const std::uint64_t left = m.bytes.size() - std::min<std::uint64_t>(m.at, m.bytes.size());
    const auto n = static_cast<uLong>(std::min<std::uint64_t>(size, left));
    if (n > 0) std::memcpy(buf, m.bytes.data() + m.at, n);
    m.at += n;
    return n;
}

uLong ZCALLBACK memory_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK memory_tell(voidpf, voidpf stream) { return static_cast<Memory*>(stream)->at; }

long ZCALLBACK memory_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    Memory& m = *static_cast<Memory*>(stream);
    std::uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = m.at;
    if (origin == ZLIB_FILEFUNC_SEEK_END) base = m.bytes.size();
    // Compares without adding first, so base + offset cannot overflow. In 100 bytes, moving 20 on
    // from 90 fails because 90 > 80; moving 10 lands on the end, which is allowed.
    if (offset > m.bytes.size() || base > m.bytes.size() - offset) return -1;
    m.at = base + offset;
    return 0;
}

int ZCALLBACK memory_close(voidpf, voidpf) { return 0; }
int ZCALLBACK memory_error(voidpf, voidpf) { return 0; }

class Archive {
public:
    explicit Archive(std::string_view bytes) : memory_{bytes} {
        zlib_filefunc64_def functions{memory_open, memory_read,  memory_write, memory_tell,
                                      memory_seek, memory_close, memory_error, &memory_};
        // Minizip copies the function table, so the local may go, but it keeps the pointer to
        // memory_ for as long as the file is open.
        file_ = unzOpen2_64("", &functions);
    }
    // A copy would close the same handle twice, and its handle would still point into the first
    // object's memory_.
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    ~Archive() {
        if (file_ != nullptr) unzClose(file_);
    }
    unzFile get() const { return file_; }

private:
    Memory memory_;
    unzFile file_ = nullptr;
};

std::string quoted(std::string_view name) { return "「" + std::string(name) + "」"; }

// Rounds down to whole megabytes.
std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MB"; }

// Unix file types in the high half of the external attributes.
constexpr std::uint32_t UNIX_TYPE_MASK = 0170000;
constexpr std::uint32_t UNIX_REGULAR = 0100000;
constexpr std::uint32_t UNIX_FOLDER = 0040000;
constexpr std::uint32_t DOS_FOLDER = 0x10;
constexpr std::uint32_t DOS_REPARSE_POINT = 0x400;  // a link or junction on Windows
constexpr uLong HOST_UNIX = 3;

// Lower-cases ASCII letters only and leaves other bytes alone. Used to compare names, since
// Windows file systems normally treat "A.txt" and "a.txt" as one file.
std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Decompresses the current entry; more bytes than limit, or than the header
// says, and it is refused.
common::Result<std::string> read_entry(unzFile file, const std::string& name, std::uint64_t declared,
                                       std::uint64_t limit) {
    if (unzOpenCurrentFile(file) != UNZ_OK) return common::err(quoted(name) + "无法解压（不支持的压缩方式或已损坏）");
    std::string bytes;
    // The smaller of the two, so a header that declares a huge size cannot reserve more than the
    // limit.
    bytes.reserve(static_cast<std::size_t>(std::min(declared, limit)));
    char chunk[64 * 1024];
    for (;;) {
        const int got = unzReadCurrentFile(file, chunk, sizeof chunk);
        if (got < 0) {
            unzCloseCurrentFile(file);
            return common::err(quoted(name) + "已损坏，无法解压");
        }
        if (got == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
        // Checked after each chunk, so the output passes the limit by at most 64 KB before it is
        // refused.
        if (bytes.size() > limit) {
            unzCloseCurrentFile(file);
            return common::err(quoted(name) + "解压后大于 " + megabytes(limit));
        }
        if (bytes.size() > declared) {
            unzCloseCurrentFile(file);
            return common::err(quoted(name) + "解压后比它声明的大小更大");
        }
    }
    // Closing an entry that was read to its end is where minizip reports a CRC mismatch. The size
    // test also catches data shorter than declared.
    if (unzCloseCurrentFile(file) != UNZ_OK || bytes.size() != declared) {
        return common::err(quoted(name) + "已损坏（校验不符）");
    }
    return bytes;
}

// Only regular files and folders, unencrypted.
common::Result<void> check_kind(const unz_file_info64& info, const std::string& name, bool folder_entry) {
    const auto attributes = static_cast<std::uint32_t>(info.external_fa);
    // The high byte of the "version made by" field names the system whose attributes the entry
    // carries.
    const uLong host = info.version >> 8;
    if (host == HOST_UNIX) {
        const std::uint32_t type = (attributes >> 16) & UNIX_TYPE_MASK;
        const std::uint32_t wanted = folder_entry ? UNIX_FOLDER : UNIX_REGULAR;
        // A type of 0 means the mode was left out, and is accepted. A symbolic link with mode
        // 0120777 masks to 0120000 and is refused.
        if (type != 0 && type != wanted) return common::err(quoted(name) + "不是普通文件（链接或特殊文件）");
    }
    if ((attributes & DOS_REPARSE_POINT) != 0) return common::err(quoted(name) + "是链接，不是普通文件");
    // On Unix entries the type above decides, so the DOS folder bit need not agree with the name
    // there.
    if (((attributes & DOS_FOLDER) != 0) != folder_entry && host != HOST_UNIX) {
        return common::err(quoted(name) + "不是普通文件");
    }
    // Bit 0 of the general purpose flags marks an encrypted entry.
    if ((info.flag & 1) != 0) return common::err(quoted(name) + "已加密");
    return {};
}

}  // namespace

bool plain_relative_name(std::string_view name) {
    if (name.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        // An empty part covers a leading, doubled or trailing slash: "/a" starts with one. Windows
        // drops trailing dots and spaces, so "a." would otherwise land on the same file as "a".
        if (part.empty() || part == "." || part == ".." || part.back() == '.' || part.back() == ' ') return false;
        for (const char c : part) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7f || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
                c == '>' || c == '|') {
                return false;
            }
        }
        if (end == name.size()) return true;
        start = end + 1;
    }
}

common::Result<std::vector<ZipFile>> read_zip(std::string_view archive, const ZipLimits& limits) {
    const Archive zip(archive);
    unz_global_info64 global{};
    if (zip.get() == nullptr || unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) {
        return common::err("不是有效的 zip 文件");
    }
    if (global.number_entry > limits.entries) {
        return common::err("条目过多（" + std::to_string(global.number_entry) + " 个，最多 " +
                           std::to_string(limits.entries) + " 个）");
    }
    std::vector<ZipFile> files;
    std::set<std::string> seen;
    std::uint64_t total = 0;
    for (int at = unzGoToFirstFile(zip.get()); at != UNZ_END_OF_LIST_OF_FILE; at = unzGoToNextFile(zip.get())) {
        if (at != UNZ_OK) return common::err("zip 目录已损坏");
        unz_file_info64 info{};
        char raw_name[1024];
        // A name of 1024 bytes or more does not fit the buffer with its terminator and would be
        // cut off, so it is refused.
        if (unzGetCurrentFileInfo64(zip.get(), &info, raw_name, sizeof raw_name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename >= sizeof raw_name) {
            return common::err("zip 目录中有无法读取的条目");
        }
        // Built from the stored length, so a zero byte inside the name stays in it and
        // plain_relative_name refuses it.
        std::string name(raw_name, info.size_filename);
        const bool folder_entry = !name.empty() && name.back() == '/';
        // Without its slash a folder "a/" collides with a file "a" in seen, and
        // plain_relative_name would refuse the trailing slash.
        if (folder_entry) name.pop_back();
        if (!plain_relative_name(name)) {
            return common::err("条目名称" + quoted(name) + "不是包内的相对路径（不能有绝对路径、..、盘符或反斜杠）");
        }
        KIRRIN_TRY(check_kind(info, name, folder_entry));
        if (!seen.insert(folded(name)).second) return common::err(quoted(name) + "在包中出现了不止一次");
        if (folder_entry) {
            if (info.uncompressed_size != 0) return common::err(quoted(name) + "不是普通文件");
            continue;
        }
        if (info.uncompressed_size > limits.file_bytes) {
            return common::err(quoted(name) + "解压后大于 " + megabytes(limits.file_bytes));
        }
        // total never exceeds total_bytes, so the subtraction cannot wrap. With a limit of 100 and
        // 70 used, an entry of 40 is refused because 40 > 30.
        if (info.uncompressed_size > limits.total_bytes - total) {
            return common::err("包解压后总大小超过 " + megabytes(limits.total_bytes));
        }
        KIRRIN_TRY_ASSIGN(std::string bytes, read_entry(zip.get(), name, info.uncompressed_size, limits.file_bytes));
        // read_entry succeeds only with exactly the declared size, so this adds the amount just
        // checked.
        total += bytes.size();
        files.push_back({std::move(name), std::move(bytes)});
    }
    return files;
}

}  // namespace kirrin
