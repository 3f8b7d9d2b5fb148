/*
 * Builds a zip archive in memory as a string. For each entry, make_zip writes a local header and
 * the data to the output while collecting the matching central record in a second buffer, then
 * appends that directory and the end record. Header fields come from ZipEntry without being
 * checked against each other, which is how a test gets an inconsistent archive.
 */
#pragma once
// Zip archives made in the test, entry by entry, including what a hostile one
// would hold: links, lying sizes, encrypted flags, any name.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

struct ZipEntry {
    ZipEntry(std::string name_, std::string bytes_, bool deflate_ = false, std::uint32_t unix_mode_ = 0100644,
             std::uint32_t dos_attributes_ = 0, std::uint16_t flags_ = 0,
             std::optional<std::uint32_t> claimed_size_ = std::nullopt)
        : name(std::move(name_)),
          bytes(std::move(bytes_)),
          deflate(deflate_),
          unix_mode(unix_mode_),
          dos_attributes(dos_attributes_),
          flags(flags_),
          claimed_size(claimed_size_) {}

    std::string name;
    std::string bytes;
    bool deflate = false;
    // Octal with the file type in the top bits: 0100644 is a regular file, and a symbolic link
    // would be 0120777.
    std::uint32_t unix_mode = 0100644;  // 0: written by a DOS/Windows host, attributes dos_attributes
    std::uint32_t dos_attributes = 0;
    // Copied into both headers as given; setting the encryption bit leaves the data as it is.
    std::uint16_t flags = 0;
    // The uncompressed size the headers claim; absent: the true one.
    std::optional<std::uint32_t> claimed_size;
};

// Low byte first, as zip requires. Bits above the low 16 are dropped, so 0x12345 is written as 45
// 23.
inline void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

inline void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

inline std::string raw_deflate(const std::string& bytes) {
    z_stream z{};
    // Negative window bits give a bare deflate stream without zlib's header and checksum, the form
    // zip stores under method 8.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Sized to deflate's upper bound so that one Z_FINISH call can take the whole input; the
    // string is cut to the real length afterwards.
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string make_zip(const std::vector<ZipEntry>& entries) {
    std::string out, directory;
    for (const ZipEntry& e : entries) {
        const std::string data = e.deflate ? raw_deflate(e.bytes) : e.bytes;
        // Taken over the uncompressed bytes, as zip defines it, even when the entry is deflated or
        // claims another size.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.bytes.data()), static_cast<uInt>(e.bytes.size())));
        // Only the uncompressed size can lie. A stored entry of 1000 bytes claiming 10 still
        // records 1000 as its compressed size, so the next entry can be found.
        const std::uint32_t size = e.claimed_size.value_or(static_cast<std::uint32_t>(e.bytes.size()));
        const std::uint32_t method = e.deflate ? 8 : 0;
        // Taken before the local header is appended, because the central record must point at the
        // header's first byte.
        const auto offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, method);
        put32(out, 0);  // time and date
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(data.size()));
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += data;

        put32(directory, 0x02014b50);
        // The high byte names the host system: 3 is Unix and tells a reader to look for a mode in
        // the attributes below, 0 is DOS.
        put16(directory, e.unix_mode != 0 ? (3u << 8) | 20 : 20);
        put16(directory, 20);
        put16(directory, e.flags);
        put16(directory, method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, static_cast<std::uint32_t>(data.size()));
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(e.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        // A Unix mode sits in the upper half, so 0100644 becomes 0x81A40000.
        put32(directory, e.unix_mode != 0 ? e.unix_mode << 16 : e.dos_attributes);
        put32(directory, offset);
        directory += e.name;
    }
    // Must be read before the directory is appended, since the end record gives where the
    // directory starts.
    const auto directory_at = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The count is written twice, for this disk and for the whole archive, which are the same in a
    // single-disk file.
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_at);
    put16(out, 0);
    return out;
}

}  // namespace fixture
