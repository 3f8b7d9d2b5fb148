/*
 * Carries out the upgrade program's system calls: console output, its own path, the temporary
 * directory, environment variables, and SHA-256 and ECDSA through BCrypt. A hash runs from
 * sha256_begin through any number of sha256_add calls to one sha256_finish, with its handles held
 * in OpenHash. BCrypt failures come back as the step that failed plus its status, and the wording
 * is left to the caller.
 */
#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "common/exe_dir.h"
#include "common/handle_win32.h"
#include "common/owner.h"
#include "common/syserr.h"
#include "common/text.h"
#include "common/wide_win32.h"
#include "upgrade/system.h"

namespace upgrade::system {
namespace {

void write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    // Flushed on each call, so progress lines appear at once and stay in order with what goes to
    // the other stream.
    std::fflush(stream);
}

std::filesystem::path wide_path(const wchar_t* text, std::size_t length) {
    return std::filesystem::path(std::wstring(text, length));
}

}  // namespace

void prepare_console() {
    SetConsoleOutputCP(65001);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void write_out(std::string_view text) { write(stdout, text); }
void write_err(std::string_view text) { write(stderr, text); }

common::Result<std::filesystem::path> executable_path() {
    auto path = common::executable_path();
    if (!path) return common::err(common::os_error_text(path.error()));
    return std::move(*path);
}

// Looks GetTempPath2W up at run time, because a direct import would keep the program from loading
// on systems without it. Both functions share one signature, so the fallback goes through the same
// pointer.
common::Result<std::filesystem::path> temp_dir() {
    using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
    // Windows 11 and Server 2022 have GetTempPath2W; older systems and Wine do not.
    auto get_temp_path = reinterpret_cast<GetTempPath2>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    if (get_temp_path == nullptr) get_temp_path = GetTempPathW;
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = get_temp_path(MAX_PATH + 1, buffer);
    // On success the length leaves out the terminator, so at most 260 characters fit the
    // 261-element buffer. A larger value is the size that would have been needed, and the buffer
    // then holds no usable path.
    if (length == 0 || length > MAX_PATH) return common::err(common::os_error_text(GetLastError()));
    return wide_path(buffer, length);
}

void pause(std::chrono::milliseconds duration) { Sleep(static_cast<DWORD>(duration.count())); }

namespace {

// The three traits tell common::Owner what an empty handle is and which BCrypt call releases a
// real one; each handle type has its own release function.
struct AlgorithmTraits {
    using Native = BCRYPT_ALG_HANDLE;
    static Native none() { return nullptr; }
    static bool close(Native provider) { return BCRYPT_SUCCESS(BCryptCloseAlgorithmProvider(provider, 0)); }
};
struct HashTraits {
    using Native = BCRYPT_HASH_HANDLE;
    static Native none() { return nullptr; }
    static bool close(Native hash) { return BCRYPT_SUCCESS(BCryptDestroyHash(hash)); }
};
struct KeyTraits {
    using Native = BCRYPT_KEY_HANDLE;
    static Native none() { return nullptr; }
    static bool close(Native key) { return BCRYPT_SUCCESS(BCryptDestroyKey(key)); }
};

// NTSTATUS is signed and failures are negative; the cast keeps the bits, so they can be shown in
// the usual 0xC… form.
common::Error<HashFailure> hash_failed(HashStep step, NTSTATUS status) {
    return common::fail(HashFailure{step, static_cast<std::uint32_t>(status)});
}

}  // namespace

// Member order matters: the hash is destroyed before its provider is closed.
struct OpenHash {
    common::Owner<AlgorithmTraits> provider;
    common::Owner<HashTraits> hash;
};

// Defined here because OpenHash is complete only in this file; the header merely declares it, and
// deleting needs the full type to release the handles.
void CloseHash::operator()(OpenHash* hash) const { delete hash; }

common::Result<Sha256, HashFailure> sha256_begin() {
    // Owned from the start, so a return after a failed step also releases whatever was opened
    // before it.
    Sha256 opened(new OpenHash);
    NTSTATUS status = BCryptOpenAlgorithmProvider(&opened->provider.receive(), BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) return hash_failed(HashStep::open_provider, status);
    // The null buffer with size 0 leaves the memory of the hash object to BCrypt, and the null
    // secret with size 0 makes it a plain hash, not a keyed one.
    status = BCryptCreateHash(opened->provider.get(), &opened->hash.receive(), nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) return hash_failed(HashStep::create_hash, status);
    return opened;
}

common::Result<void, HashFailure> sha256_add(OpenHash& hash, std::string_view piece) {
    // BCrypt declares its input as non-const but only reads it, hence the const_cast.
    const NTSTATUS status = BCryptHashData(hash.hash.get(), reinterpret_cast<PUCHAR>(const_cast<char*>(piece.data())),
                                           static_cast<ULONG>(piece.size()), 0);
    if (!BCRYPT_SUCCESS(status)) return hash_failed(HashStep::hash_data, status);
    return {};
}

common::Result<Digest, HashFailure> sha256_finish(OpenHash& hash) {
    Digest digest{};
    // The size passed must equal the algorithm's output length, which is the 32 bytes of Digest
    // for SHA-256.
    const NTSTATUS status = BCryptFinishHash(hash.hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (!BCRYPT_SUCCESS(status)) return hash_failed(HashStep::finish_hash, status);
    return digest;
}

namespace {

common::Error<VerifyFailure> verify_failed(VerifyStep step, NTSTATUS status) {
    return common::fail(VerifyFailure{step, static_cast<std::uint32_t>(status)});
}

}  // namespace

common::Result<bool, VerifyFailure> verify_p256(std::span<const std::uint8_t> public_key_blob, const Digest& digest,
                                                std::span<const std::uint8_t> signature) {
    BCRYPT_ALG_HANDLE opened = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&opened, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
    // The owner takes the handle before the status is examined, so every return below cleans up
    // the same way. Being declared before key, the provider is closed after the key is destroyed.
    const common::Owner<AlgorithmTraits> provider(opened);
    if (!BCRYPT_SUCCESS(status)) return verify_failed(VerifyStep::open_provider, status);

    BCRYPT_KEY_HANDLE imported = nullptr;
    status = BCryptImportKeyPair(provider.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &imported,
                                 const_cast<PUCHAR>(public_key_blob.data()), static_cast<ULONG>(public_key_blob.size()),
                                 0);
    const common::Owner<KeyTraits> key(imported);
    if (!BCRYPT_SUCCESS(status)) return verify_failed(VerifyStep::import_key, status);

    // The null argument is the padding information, which ECDSA does not use.
    status = BCryptVerifySignature(key.get(), nullptr, const_cast<PUCHAR>(digest.data()),
                                   static_cast<ULONG>(digest.size()), const_cast<PUCHAR>(signature.data()),
                                   static_cast<ULONG>(signature.size()), 0);
    if (BCRYPT_SUCCESS(status)) return true;
    // A signature that does not fit is an answer, not a failed call. Keeping the two apart lets
    // verify_entry go on to its next key and still report real failures.
    if (status == static_cast<NTSTATUS>(0xC000A000L)) return false;  // STATUS_INVALID_SIGNATURE
    return verify_failed(VerifyStep::verify, status);
}

void set_environment(std::string_view name, std::string_view value) {
    const common::WideText wide_value = common::wide(value);
    // A null value deletes the variable, whereas a pointer to empty text would leave it defined
    // but empty.
    SetEnvironmentVariableW(common::wide_ptr(common::wide(name)),
                            value.empty() ? nullptr : common::wide_ptr(wide_value));
}

}  // namespace upgrade::system
