/*
 * Turns the text forms of public keys and signatures into the fixed-size byte arrays used for
 * verification. Both paths start with base64_decode and then check the DER around the numbers
 * before copying them out. Keys must match one fixed prefix, whereas signatures are walked integer
 * by integer because their lengths vary. Failures come back as error text, and the outer functions
 * add which key or which of r and s was at fault.
 */
#include "upgrade/signature.h"

#include <algorithm>
#include <cstddef>

namespace upgrade::signature {
namespace {

using common::err;
using common::Result;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text, so that text must outlive it.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Gives -1 for anything outside the alphabet, '=' included, so base64_decode has to handle padding
// before it calls this.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// SubjectPublicKeyInfo { AlgorithmIdentifier { id-ecPublicKey, prime256v1 },
// BIT STRING with no unused bits }, followed by the uncompressed point 04 || X || Y.
constexpr std::uint8_t spki_p256_prefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                             0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                             0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
constexpr std::size_t coordinate_size = 32;

constexpr std::string_view pem_begin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view pem_end = "-----END PUBLIC KEY-----";

// One DER INTEGER of the signature at bytes[at], written right-aligned into out.
Result<std::size_t> read_integer(const std::vector<std::uint8_t>& bytes, std::size_t at, std::uint8_t* out) {
    // Tag and length bytes must both be there before either is read.
    if (at + 2 > bytes.size() || bytes[at] != 0x02) return err("缺少 INTEGER");
    const std::size_t length = bytes[at + 1];
    const std::size_t start = at + 2;
    if (length == 0 || length >= 0x80 || start + length > bytes.size()) return err("INTEGER 长度无效");
    const std::uint8_t* value = bytes.data() + start;
    // DER integers are signed, so a set top bit means a negative number.
    if (value[0] & 0x80) return err("INTEGER 为负数");
    // A leading zero byte is allowed only where it keeps the next byte from reading as a sign: 00
    // 80 passes, 00 7f does not.
    if (length > 1 && value[0] == 0 && !(value[1] & 0x80)) return err("INTEGER 编码不是最短形式");
    // The sign byte carries no value, so a 33-byte integer starting with 00 still fits in 32
    // bytes. A lone 00 leaves nothing and is refused below as zero.
    std::size_t skip = value[0] == 0 ? 1 : 0;
    if (length - skip > coordinate_size) return err("INTEGER 超过 256 位");
    if (length - skip == 0) return err("INTEGER 为零");
    // A 31-byte value lands at out + 1. The byte before it is not written, so the caller must pass
    // a zeroed buffer.
    std::copy(value + skip, value + length, out + (coordinate_size - (length - skip)));
    // The index just past this integer, where the caller goes on reading.
    return start + length;
}

}  // namespace

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int held = 0;     // bits waiting in `bits`
    int symbols = 0;  // base64 characters and padding seen
    int padding = 0;
    for (const char c : text) {
        if (is_space(c)) continue;
        if (c == '=') {
            ++padding;
            ++symbols;
            continue;
        }
        const int value = base64_value(c);
        // Data after padding is refused, so two padded texts joined together do not decode.
        if (value < 0 || padding > 0) return err("base64 文本含非法字符");
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        ++symbols;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> held));
            // Keeps only the bits not yet written out. This bounds the accumulator to 12 bits and
            // leaves just the leftovers for the test at the end.
            bits &= (1u << held) - 1;
        }
    }
    // "TQ==" has 4 symbols, 2 of them padding, and passes; "TQ=" fails on its 3 symbols and "A==="
    // on its padding.
    if (symbols % 4 != 0 || padding > 2 || (padding > 0 && padding != (4 - (symbols - padding) % 4) % 4)) {
        return err("base64 文本长度无效");
    }
    // "TQ==" leaves four zero bits after the byte 4D, but "TR==" leaves 0001 and is refused, so
    // each byte string has a single accepted spelling apart from white space.
    if (bits != 0) return err("base64 文本末尾有多余的位");  // not the canonical encoding
    return out;
}

Result<PublicKeyBlob> parse_public_key(std::string_view text) {
    text = trimmed(text);
    // Any run of five dashes commits the text to PEM, and then both lines must be present at the
    // very ends. Line breaks inside are left for base64_decode to skip.
    if (text.find("-----") != std::string_view::npos) {
        if (!text.starts_with(pem_begin) || !text.ends_with(pem_end)) return err("不是 PEM 格式的公钥（PUBLIC KEY）");
        text = text.substr(pem_begin.size(), text.size() - pem_begin.size() - pem_end.size());
    }
    KIRRIN_TRY_ASSIGN(const std::vector<std::uint8_t> der, base64_decode(text));
    constexpr std::size_t prefix_size = sizeof spki_p256_prefix;
    // The size, 27 + 64 = 91 bytes, is compared first, so the prefix comparison cannot run past
    // the end.
    if (der.size() != prefix_size + 2 * coordinate_size ||
        !std::equal(std::begin(spki_p256_prefix), std::end(spki_p256_prefix), der.begin())) {
        return err("不是未压缩的 ECDSA P-256 公钥");
    }
    PublicKeyBlob blob{};
    // BCRYPT_ECDSA_PUBLIC_P256_MAGIC and cbKey, little-endian.
    constexpr std::uint8_t header[] = {0x45, 0x43, 0x53, 0x31, coordinate_size, 0, 0, 0};
    std::copy(std::begin(header), std::end(header), blob.begin());
    // X and Y keep their order and byte order; 8 header bytes and 64 coordinate bytes fill the
    // 72-byte blob exactly.
    std::copy(der.begin() + prefix_size, der.end(), blob.begin() + sizeof header);
    return blob;
}

Result<std::vector<PublicKeyBlob>> parse_public_keys(std::string_view text) {
    std::vector<PublicKeyBlob> keys;
    // Has to come before the loop, where an empty item is an error. For the same reason a trailing
    // comma makes the whole list fail.
    if (trimmed(text).empty()) return keys;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        const auto key = parse_public_key(item);
        // One bad key rejects the list. The position counts from 1, as keys holds those already
        // parsed.
        if (!key) return err("第 " + std::to_string(keys.size() + 1) + " 个公钥无效：" + key.error());
        keys.push_back(*key);
        if (comma == std::string_view::npos) return keys;
        start = comma + 1;
    }
}

Result<RawSignature> parse_signature(std::string_view text) {
    KIRRIN_TRY_ASSIGN(const std::vector<std::uint8_t> bytes, base64_decode(text));
    if (bytes.size() < 2 || bytes[0] != 0x30) return err("不是 DER 格式的 ECDSA 签名");
    // A single length byte is enough: two integers of at most 35 bytes with their headers make 70,
    // well below 0x80.
    if (bytes[1] >= 0x80 || bytes[1] + std::size_t{2} != bytes.size()) return err("DER 长度与签名长度不符");
    // Zeroed because read_integer leaves the bytes in front of a short value untouched.
    RawSignature raw{};
    const auto after_r = read_integer(bytes, 2, raw.data());
    if (!after_r) return err("r：" + after_r.error());
    // s begins where r ended, so r must be read first.
    const auto after_s = read_integer(bytes, *after_r, raw.data() + coordinate_size);
    if (!after_s) return err("s：" + after_s.error());
    if (*after_s != bytes.size()) return err("签名后有多余的数据");
    return raw;
}

}  // namespace upgrade::signature
