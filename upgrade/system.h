#pragma once
// What the upgrade program needs of Windows. Platform file: system_win32.cpp;
// the host tests use tests/fakes/upgrade_fakes.*.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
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
// SHA-256 over BCrypt, the whole of bytes in one call (below 4 GiB).
common::Result<Digest, HashFailure> sha256(std::string_view bytes);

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

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::string exe_name;  // UTF-8, invalid UTF-16 replaced by U+FFFD
};
// Every process of a Toolhelp snapshot; the error is the system error of a
// snapshot that could not be made.
common::Result<std::vector<ProcessEntry>> list_processes();

// The full path of the process's executable (QueryFullProcessImageNameW), as
// UTF-8; the error is the system error of the call that failed.
common::Result<std::string> image_path(std::uint32_t pid);

// Whether two paths name the same file as the file system compares names:
// ordinal, ignoring case (CompareStringOrdinal).
bool same_name_ignoring_case(std::string_view a, std::string_view b);

enum class StopStep { open, terminate };
struct StopFailure {
    StopStep step;
    std::uint32_t error = 0;  // the thread's last error after the failed call
};
// OpenProcess(PROCESS_TERMINATE) and TerminateProcess with exit code 1.
common::Result<void, StopFailure> stop_process(std::uint32_t pid);

// Waits until the process has ended (it may have ended already), at most for
// timeout; whether it is gone.
bool wait_for_exit(std::uint32_t pid, std::chrono::milliseconds timeout);

// Sets a variable of this process's environment, which the processes it starts inherit.
void set_environment(std::string_view name, std::string_view value);

// CreateProcessW with that command line (UTF-8) and working directory, no
// flags, handles not inherited, not waited for. The error is the last error.
common::SystemStatus create_process(std::string_view command_line, std::string_view working_directory);

}  // namespace upgrade::system
