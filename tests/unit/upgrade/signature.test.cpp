// The publisher's key and signature as openssl writes them, turned into what
// BCrypt reads; checked against openssl's own reading of the same files, made
// by openssl when the test runs. The BCrypt call itself is tested under Wine
// (tests/e2e/signature.headless.test.py).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fakes/upgrade_fakes.h"
#include "upgrade/signature.h"
#include "upgrade/upgrade.h"

namespace {

namespace sig = upgrade::signature;

// Binary mode keeps the bytes as they are, which matters for the DER files. A file that cannot be
// opened gives an empty string rather than a failure, so it is the checks on the text that would
// show it.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command; its standard output, and a failed test when it fails.
std::string shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[4096];
    // The count from fread goes into append, so output holding zero bytes is kept whole. The loop
    // ends when a read gives nothing, at the end of the output or on an error.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    // The shell's status for a pipeline is that of its last command, so a failure further left
    // does not show here. EXPECT lets the output come back to the caller even after a bad status.
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return output;
}

std::string hex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        // High half first, so that the text reads in the order of the bytes: 0x4b becomes "4" and
        // then "b".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

std::string lower(std::string text) {
    // tolower is undefined for negative values other than EOF, and a plain char may be negative,
    // so each one passes through unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An integer as 64 hexadecimal digits, zeros in front.
std::string padded(std::string digits) { return std::string(64 - digits.size(), '0') + lower(digits); }

// An encoder of the tests' own, so that what goes into the decoder under test does not come from
// the code being tested. It writes canonical text: padded, without line breaks, and with the
// unused low bits zero.
std::string base64(const std::string& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto byte = [&](std::size_t at) -> unsigned { return static_cast<unsigned char>(bytes[at]); };
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make one 24-bit number, cut into four groups of six bits from the top. "Man"
        // is 0x4D616E, giving 19, 22, 5 and 46, which are "TWFu".
        const unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 63];
    }
    // One byte left over gives two characters and two padding signs: "M" is 0x4D0000, giving 19
    // and 16, so "TQ==". The top group needs no mask, as v stays below 2^24.
    if (bytes.size() - i == 1) {
        const unsigned v = byte(i) << 16;
        out += std::string{alphabet[v >> 18], alphabet[(v >> 12) & 63]} + "==";
    } else if (bytes.size() - i == 2) {
        const unsigned v = byte(i) << 16 | byte(i + 1) << 8;
        out += std::string{alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63]} + "=";
    }
    return out;
}

// Gives a test a directory with a small installer file and a fresh P-256 key pair, as key.pem and
// pub.pem. The keys differ from run to run, so expected values have to be asked of openssl and
// cannot be written into the tests.
class OpensslFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // ctest runs each test in a process of its own, side by side.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("kirrin-signature-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "-" + std::to_string(getpid()));
        // Clears what an earlier process with the same number may have left behind, so that no old
        // key or signature is picked up.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const std::string d = dir_.string();
        // The unnamed stream closes at the end of the statement, so the bytes are in the file
        // before openssl signs it. The space after \x90 also ends the escape; a hexadecimal digit
        // there would be taken into it.
        std::ofstream(dir_ / "setup.exe", std::ios::binary) << "MZ\x90 an installer";
        shell("cd '" + d +
              "' && openssl ecparam -name prime256v1 -genkey -noout -out key.pem 2>&1 && "
              "openssl ec -in key.pem -pubout -out pub.pem 2>&1");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string in_dir(const std::string& command) { return shell("cd '" + dir_.string() + "' && " + command); }

    // The DER signature openssl makes over setup.exe, and openssl's reading of r and s.
    struct Signed {
        std::string der;
        std::string r, s;  // 64 hexadecimal digits each
    };
    // The number only names the file; the same one again overwrites it. ECDSA draws a new random
    // value for each signature, so two calls give different r and s over the same installer.
    Signed sign(int n) {
        const std::string file = "sig" + std::to_string(n) + ".der";
        in_dir("openssl dgst -sha256 -sign key.pem -out " + file + " setup.exe");
        const std::string parsed = in_dir("openssl asn1parse -inform DER -in " + file);
        const std::regex integer(R"(prim: INTEGER\s+:([0-9A-Fa-f]+))");
        std::vector<std::string> values;
        for (std::sregex_iterator it(parsed.begin(), parsed.end(), integer), end; it != end; ++it) {
            // asn1parse prints the number's value, without the zero byte DER puts before a high
            // bit and without leading zeros, so padding to 64 digits makes it comparable with a
            // fixed 32-byte field.
            values.push_back(padded((*it)[1]));
        }
        EXPECT_EQ(values.size(), 2u) << parsed;
        // EXPECT does not stop the function, so after a wrong count this keeps values[0] and
        // values[1] within bounds.
        values.resize(2);
        return {read_text(dir_ / file), values[0], values[1]};
    }

    std::filesystem::path dir_;
};

TEST_F(OpensslFiles, PublicKeyBecomesTheEccBlobWithOpensslsCoordinates) {
    // openssl's uncompressed point: 04, X, Y.
    const std::string point = in_dir(
        "openssl ec -pubin -in pub.pem -outform DER 2>/dev/null | tail -c 65 | od -An -tx1 -v | tr -d ' \\n'");
    // 65 bytes are 130 digits. This also catches a failure of openssl at the head of the pipeline,
    // whose status the shell does not report.
    ASSERT_EQ(point.size(), 130u);
    const std::string pem = read_text(dir_ / "pub.pem");
    const std::string body = in_dir("grep -v -- ----- pub.pem | tr -d '\\n'");
    // The key is taken as a whole PEM file, as its bare base64 on one line, and as that line with
    // white space around it. All three must give the same blob.
    for (const std::string& text : {pem, body, " \n" + body + "\n"}) {
        const auto blob = sig::parse_public_key(text);
        ASSERT_TRUE(blob) << blob.error();
        EXPECT_EQ(hex(blob->data(), 8), "4543533120000000");  // "ECS1", 32
        // The first two digits are the 04 that marks an uncompressed point. What remains is 128
        // digits, X and then Y, 32 bytes each, matching the blob after its 8-byte header.
        EXPECT_EQ(hex(blob->data() + 8, 64), point.substr(2));
    }
}

TEST_F(OpensslFiles, SignaturesBecomeRawRAndS) {
    // A run of signatures, so that r and s of every length openssl writes
    // (32 bytes with a zero in front, 32, and now and then fewer) come by.
    for (int n = 0; n < 16; ++n) {
        const Signed made = sign(n);
        const auto raw = sig::parse_signature(base64(made.der));
        ASSERT_TRUE(raw) << raw.error();
        // The raw form is r and then s, each filling exactly 32 bytes however long its DER integer
        // was.
        EXPECT_EQ(hex(raw->data(), 32), made.r);
        EXPECT_EQ(hex(raw->data() + 32, 32), made.s);
    }
}

TEST_F(OpensslFiles, ChangedSignaturesAreMalformedOrDifferent) {
    const Signed made = sign(0);
    std::string der = made.der;
    // The last byte of s: still DER, another signature.
    der.back() = static_cast<char>(der.back() ^ 0x01);
    // Parsing looks at form and not at whether the signature fits the key, so this one must still
    // be read. Telling it from the true one is left to the BCrypt call.
    const auto changed = sig::parse_signature(base64(der));
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_NE(hex(changed->data() + 32, 32), made.s);
    // The SEQUENCE's length: no longer the signature's.
    der = made.der;
    // The length now claims one byte more than the text holds. The next two checks come from the
    // other side: a byte too many after the sequence, and a byte cut off its end.
    der[1] = static_cast<char>(der[1] + 1);
    EXPECT_FALSE(sig::parse_signature(base64(der)));
    EXPECT_FALSE(sig::parse_signature(base64(made.der + std::string(1, '\0'))));
    EXPECT_FALSE(sig::parse_signature(base64(made.der.substr(0, made.der.size() - 1))));
}

TEST_F(OpensslFiles, OnlyPublicP256KeysAreTaken) {
    in_dir(
        "openssl ecparam -name secp384r1 -genkey -noout -out p384.pem 2>&1 && "
        "openssl ec -in p384.pem -pubout -out p384.pub 2>&1 && "
        "openssl ec -in key.pem -pubout -conv_form compressed -out compressed.pub 2>&1");
    // Another curve and a compressed point are both proper PUBLIC KEY files, so they get past the
    // PEM label and fail on the key inside. The private key already fails at its label, hence the
    // other message.
    EXPECT_EQ(sig::parse_public_key(read_text(dir_ / "p384.pub")).error(), "不是未压缩的 ECDSA P-256 公钥");
    EXPECT_EQ(sig::parse_public_key(read_text(dir_ / "compressed.pub")).error(), "不是未压缩的 ECDSA P-256 公钥");
    EXPECT_EQ(sig::parse_public_key(read_text(dir_ / "key.pem")).error(), "不是 PEM 格式的公钥（PUBLIC KEY）");
}

TEST(Base64, ReadsCanonicalTextOnly) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;  // none: refused
    };
    // An empty text is valid and decodes to no bytes, which is not the same as being refused. In
    // "TR==" the R is 17, binary 010001: its top two bits finish the "M", and the low four must be
    // zero, as they are in Q, 16.
    const Case cases[] = {
        {"", ""},
        {"TQ==", "M"},
        {"TWE=", "Ma"},
        {"TWFu", "Man"},
        {"TW\nFu\r\n", "Man"},
        {"TWE", std::nullopt},    // padding missing
        {"TQ=", std::nullopt},    // half the padding
        {"TQ===", std::nullopt},  // too much
        {"TR==", std::nullopt},   // bits after the last byte
        {"TW=u", std::nullopt},   // data after padding
        {"TW-u", std::nullopt},   // the URL alphabet is not this one
        {"TWFu!", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto decoded = sig::base64_decode(c.text);
        // ASSERT ends the test on a mismatch, so decoded is never dereferenced below when it holds
        // an error.
        ASSERT_EQ(decoded.ok(), c.bytes.has_value()) << c.text;
        if (c.bytes) {
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes) << c.text;
        }
    }
}

// Hand-made DER around the edges openssl rarely or never writes.
TEST(SignatureDer, IsReadStrictly) {
    // 0x11 and 0x22 have their top bit clear, so 32 of them form a positive INTEGER without a zero
    // in front, and r and s cannot be mistaken for each other.
    const std::string r32(32, '\x11');
    const std::string s32(32, '\x22');
    // The length goes into a single byte, which is the short form and holds up to 127. The longest
    // body below is 71 bytes, from three integers of 34, 34 and 3 bytes.
    const auto seq = [](const std::string& body) { return std::string{'\x30', static_cast<char>(body.size())} + body; };
    // Writes the value as given, adding no zero before a high bit and removing none, so that
    // integers DER forbids can be built too.
    const auto integer = [](const std::string& value) {
        return std::string{'\x02', static_cast<char>(value.size())} + value;
    };
    struct Case {
        const char* why;
        std::string der;
        std::string r, s;  // expected hex; empty: refused
    };
    const std::string high(32, '\x81');
    std::string high_hex;
    for (int i = 0; i < 32; ++i) high_hex += "81";
    // Where the header is written by hand, 68 is the true body length: two integers of 2 + 32
    // bytes. The long form is thus refused for its form alone, since 68 fits the short one. A
    // literal with a zero byte needs its size given, or the string would end there.
    const Case cases[] = {
        {"plain", seq(integer(r32) + integer(s32)), std::string(64, '1'), std::string(64, '2')},
        {"high bit behind a zero", seq(integer('\0' + high) + integer(s32)), high_hex, std::string(64, '2')},
        {"short r padded in front", seq(integer("\x05") + integer(s32)), std::string(63, '0') + "5",
         std::string(64, '2')},
        {"negative r", seq(integer(high) + integer(s32)), "", ""},
        {"zero in front without need", seq(integer(std::string("\0\x05", 2)) + integer(s32)), "", ""},
        {"r of 33 bytes", seq(integer(std::string(33, '\x11')) + integer(s32)), "", ""},
        {"r zero", seq(integer(std::string(1, '\0')) + integer(s32)), "", ""},
        {"empty integer", seq(integer("") + integer(s32)), "", ""},
        {"s missing", seq(integer(r32)), "", ""},
        {"a third integer", seq(integer(r32) + integer(s32) + integer("\x01")), "", ""},
        {"not a sequence", std::string{'\x31', 68} + integer(r32) + integer(s32), "", ""},
        {"long form length", std::string{'\x30', '\x81', 68} + integer(r32) + integer(s32), "", ""},
        {"bytes after it", seq(integer(r32) + integer(s32)) + "\x01", "", ""},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        const auto raw = sig::parse_signature(base64(c.der));
        ASSERT_EQ(raw.ok(), !c.r.empty()) << c.why;
        if (!raw) continue;
        EXPECT_EQ(hex(raw->data(), 32), c.r) << c.why;
        EXPECT_EQ(hex(raw->data() + 32, 32), c.s) << c.why;
    }
    EXPECT_FALSE(sig::parse_signature("not base64!"));
}

TEST(SignedMessage, IsTheWholeEntryOneFieldALine) {
    // The entry's own sha256 is a word that must not turn up in the message, which shows that the
    // digest is taken from the argument.
    const auto entry = [](std::int64_t id, std::string name) {
        return upgrade::SetupEntry{.id = id, .name = std::move(name), .sha256 = "ignored", .signature = std::nullopt};
    };
    const std::string digest(64, 'a');
    const struct {
        const char* why;
        std::string version;
        upgrade::SetupEntry entry;
        std::string digest;
        std::optional<std::string> message;
    } cases[] = {
        {"a release", "1.2.0", entry(1797826185, "kirrin-1.2.0-setup.exe"), digest,
         "kirrin\n1.2.0\nkirrin-1.2.0-setup.exe\n1797826185\n" + digest + "\n"},
        {"a negative id, an upper-case digest", "2", entry(-3, "s.exe"), std::string(64, 'F'),
         "kirrin\n2\ns.exe\n-3\n" + std::string(64, 'f') + "\n"},
        {"texts as they are", " 1.0 ", entry(0, "名 字.exe"), digest, "kirrin\n 1.0 \n名 字.exe\n0\n" + digest + "\n"},
        // One of these could end where another entry's next line begins.
        {"a line feed in the version", "1.0\nx", entry(1, "s.exe"), digest, std::nullopt},
        {"a carriage return in the name", "1.0", entry(1, "s\r.exe"), digest, std::nullopt},
    };
    for (const auto& c : cases) {
        // Both sides are optional: a refused entry must give no message at all, which is different
        // from an empty one.
        EXPECT_EQ(upgrade::signed_message(c.version, c.entry, c.digest), c.message) << c.why;
    }
}

// Adds an entry signed with the fixture's key, and a fake system that records what it is asked to
// verify. The signature is over setup.exe and not over the message, which is enough here because
// the fake answers with the outcomes a test sets.
class VerifyEntry : public OpensslFiles {
protected:
    void SetUp() override {
        OpensslFiles::SetUp();
        // The fake is shared by all tests of the process, so calls and outcomes left by one test
        // must go before the next.
        fakes::upgrade_system = {};
        key_ = in_dir("grep -v -- ----- pub.pem | tr -d '\\n'");
        entry_.signature = base64(sign(0).der);
        // BCrypt's digest of the signed text, as the fake gives it.
        fakes::upgrade_system.digests[message_] = message_digest_;
    }
    // Works on a copy, so that a test can try a missing or broken signature without changing the
    // entry the other checks use.
    common::Result<bool> verify(std::string_view keys, const std::optional<std::string>& signature) {
        upgrade::SetupEntry entry = entry_;
        entry.signature = signature;
        return upgrade::verify_entry(keys, "1.2.0", entry, digest_);
    }

    std::string key_;
    // Has letters in both cases, so the message matches only if the digest is put into lower case
    // first. It stands before entry_ and message_, which are built from it, because members are
    // initialized in the order of declaration.
    const std::string digest_ = "0f1e2d3c4b5a69788796a5b4c3d2e1f000112233445566778899AABBCCDDEEFF";
    upgrade::SetupEntry entry_{.id = 7, .name = "kirrin-1.2.0-setup.exe", .sha256 = digest_, .signature = {}};
    const std::string message_ = "kirrin\n1.2.0\nkirrin-1.2.0-setup.exe\n7\n" + lower(digest_) + "\n";
    const upgrade::system::Digest message_digest_ = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                                     17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
};

TEST_F(VerifyEntry, WithoutAKeyNothingIsChecked) {
    for (const std::optional<std::string>& signature :
         {std::optional<std::string>{}, entry_.signature, std::optional<std::string>("garbage")}) {
        // With no key built in, the result is a success holding false: not checked, as opposed to
        // an error. Even a garbage signature does not fail, since it is not read.
        const auto verified = verify("", signature);
        ASSERT_TRUE(verified) << verified.error();
        EXPECT_FALSE(*verified);
    }
    EXPECT_TRUE(fakes::upgrade_system.verified.empty());
}

TEST_F(VerifyEntry, HandsBCryptTheBlobTheDigestOfTheWholeEntryAndTheRawSignature) {
    fakes::upgrade_system.verify_outcomes = {true};
    const auto verified = verify(key_, entry_.signature);
    ASSERT_TRUE(verified) << verified.error();
    EXPECT_TRUE(*verified);
    // Has to be an ASSERT, as the first call is read right after it.
    ASSERT_EQ(fakes::upgrade_system.verified.size(), 1u);
    const auto& call = fakes::upgrade_system.verified[0];
    // The expected blob and raw signature come from the parsers themselves, which the tests above
    // compare with openssl's reading. What is checked here is that they reach BCrypt unchanged.
    const auto blob = sig::parse_public_key(key_);
    EXPECT_EQ(call.key_blob, std::vector<std::uint8_t>(blob->begin(), blob->end()));
    EXPECT_EQ(call.digest, message_digest_);
    const auto raw = sig::parse_signature(*entry_.signature);
    EXPECT_EQ(call.signature, std::vector<std::uint8_t>(raw->begin(), raw->end()));
}

TEST_F(VerifyEntry, ADifferentVersionNameOrIdIsAnotherMessage) {
    const struct {
        const char* why;
        std::string version;
        upgrade::SetupEntry entry;
    } cases[] = {
        {"another version", "99.0.0", entry_},
        {"another name", "1.2.0", {7, "kirrin-1.1.0-setup.exe", digest_, entry_.signature}},
        {"another id", "1.2.0", {8, "kirrin-1.2.0-setup.exe", digest_, entry_.signature}},
    };
    for (const auto& c : cases) {
        fakes::upgrade_system.verified.clear();
        // The fake says yes to each case, so the result alone would not show a difference. The
        // digest handed over does: it must not be the one registered for the original message.
        fakes::upgrade_system.verify_outcomes = {true};
        const auto verified = upgrade::verify_entry(key_, c.version, c.entry, digest_);
        ASSERT_TRUE(verified) << c.why;
        ASSERT_EQ(fakes::upgrade_system.verified.size(), 1u) << c.why;
        EXPECT_NE(fakes::upgrade_system.verified[0].digest, message_digest_) << c.why;
    }
    // An entry whose text could be read as another's is refused before BCrypt is asked.
    fakes::upgrade_system.verified.clear();
    // With the line feed in the version, the text would open with the same three lines as the real
    // entry's. The refusal reads like that of a signature matching no key.
    const auto verified = upgrade::verify_entry(key_, "1.2.0\nkirrin-1.2.0-setup.exe", entry_, digest_);
    EXPECT_EQ(verified ? std::string() : verified.error(), "签名与发布者公钥不符");
    EXPECT_TRUE(fakes::upgrade_system.verified.empty());
}

TEST_F(VerifyEntry, RefusalsAndKeyRotation) {
    in_dir(
        "openssl ecparam -name prime256v1 -genkey -noout -out next.pem 2>&1 && "
        "openssl ec -in next.pem -pubout -out next.pub 2>&1");
    const std::string next = in_dir("grep -v -- ----- next.pub | tr -d '\\n'");
    using Outcome = common::Result<bool, upgrade::system::VerifyFailure>;
    const upgrade::system::VerifyFailure import_failed{upgrade::system::VerifyStep::import_key, 0xc000000d};
    const std::optional<std::string> signature = entry_.signature;
    struct Case {
        const char* why;
        std::string keys;
        std::optional<std::string> signature;
        std::vector<Outcome> outcomes;  // what BCrypt answers for each key in turn
        std::string error;              // empty: verified
        std::size_t calls;
    };
    // Keys are separated by commas and tried in order until one matches, hence one call when the
    // first fits and two when the second does. A failed call does not end the search; its error is
    // reported only if no other key matches. The trailing comma makes an empty second key, and the
    // zero calls there show that the keys are all parsed before BCrypt is asked.
    const Case cases[] = {
        {"current key", key_, signature, {true}, "", 1},
        {"second of two keys", next + "," + key_, signature, {false, true}, "", 2},
        {"first of two keys", key_ + "," + next, signature, {true}, "", 1},
        {"no key matches", key_ + "," + next, signature, {false, false}, "签名与发布者公钥不符", 2},
        {"a failed call and no match",
         key_ + "," + next,
         signature,
         {Outcome{common::fail(import_failed)}, false},
         "BCryptImportKeyPair 失败（0xc000000d）",
         2},
        {"a failed call and a match",
         key_ + "," + next,
         signature,
         {Outcome{common::fail(import_failed)}, true},
         "",
         2},
        {"no signature", key_, std::nullopt, {}, "服务器未提供安装包签名", 0},
        {"malformed signature", key_, "@@@@", {}, "签名格式无效：base64 文本含非法字符", 0},
        {"malformed built-in key",
         key_ + ",",
         signature,
         {},
         "内置的发布者公钥无效：第 2 个公钥无效：不是未压缩的 ECDSA P-256 公钥",
         0},
    };
    for (const Case& c : cases) {
        fakes::upgrade_system.verified.clear();
        fakes::upgrade_system.verify_outcomes = c.outcomes;
        const auto verified = verify(c.keys, c.signature);
        // An empty text stands for success on both sides, so one comparison covers the verified
        // cases and the exact wording of the refusals.
        EXPECT_EQ(verified ? std::string() : verified.error(), c.error) << c.why;
        if (verified) {
            EXPECT_TRUE(*verified) << c.why;
        }
        EXPECT_EQ(fakes::upgrade_system.verified.size(), c.calls) << c.why;
    }
}

}  // namespace
