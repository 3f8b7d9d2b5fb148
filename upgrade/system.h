#pragma once
// What the upgrade program needs of Windows. Platform file: system_win32.cpp;
// the host tests use tests/fakes/upgrade_fakes.*.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/syserr.h"

namespace upgrade::system {

// UTF-8 console output in binary mode, so that "\n" stays one byte.
void prepare_console();
void write_out(std::string_view text);
void write_err(std::string_view text);

// GetModuleFileNameW of the process; the error is the file-system error.
common::Result<std::filesystem::path> executable_path();

// GetTempPath2W where the system has it, else GetTempPathW.
common::Result<std::filesystem::path> temp_dir();

void pause(std::chrono::milliseconds duration);

enum class HashStep { open_provider, create_hash, hash_data, finish_hash };
struct HashFailure {
    HashStep step;
    std::uint32_t status;  // the NTSTATUS the call returned
};
using Digest = std::array<std::uint8_t, 32>;
// SHA-256 over BCrypt, given the bytes piece by piece as they come: the hash
// is open while the record lives (the platform file defines what it holds).
struct OpenHash;
struct CloseHash {
    void operator()(OpenHash* hash) const;
};
using Sha256 = std::unique_ptr<OpenHash, CloseHash>;
common::Result<Sha256, HashFailure> sha256_begin();
// Each piece below 4 GiB.
common::Result<void, HashFailure> sha256_add(OpenHash& hash, std::string_view piece);
// Once: BCrypt takes nothing after it.
common::Result<Digest, HashFailure> sha256_finish(OpenHash& hash);

enum class VerifyStep { open_provider, import_key, verify };
struct VerifyFailure {
    VerifyStep step;
    std::uint32_t status;  // the NTSTATUS the call returned
};
// ECDSA P-256 over BCrypt: whether signature (r||s) signs digest under the key
// (a BCRYPT_ECCKEY_BLOB); a failure is a call that failed for another reason
// than a signature that does not match.
common::Result<bool, VerifyFailure> verify_p256(std::span<const std::uint8_t> public_key_blob, const Digest& digest,
                                                std::span<const std::uint8_t> signature);

// Sets a variable of this process's environment, which the processes it starts
// inherit; an empty value removes it.
void set_environment(std::string_view name, std::string_view value);

}  // namespace upgrade::system
