#pragma once
// Controls for the fakes of the settings program's registry and process seams.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "settings/process.h"

#include "common/text.h"

namespace fakes {

struct RegistryValue {
    std::string type;  // "REG_SZ" for what set_string_value writes; tests may put others
    std::u16string data;
};

// HKEY_CURRENT_USER, one level of subkeys.
struct Registry {
    std::map<common::WideText, std::map<common::WideText, RegistryValue>> keys;
    std::uint32_t open_status = 0;           // non-zero: every open fails with it
    std::uint32_t set_status = 0;            // non-zero: every set fails with it
    std::uint32_t delete_status = 0;         // non-zero: every delete fails with it (the value stays)
    std::vector<std::uint32_t> opened_with;  // the access mask of every open attempt
    int open_keys = 0;                       // opened and not yet closed
    std::vector<std::string> calls;          // "open", "query", "set", "delete", "close" in order
};

inline Registry registry;

struct ProcessStart {
    common::WideText command_line;
    common::WideText working_directory;
    bool no_console;
};

struct RunningProcess {
    std::uint32_t pid;
    common::WideText image;  // its executable's full path
};

struct Processes {
    std::vector<ProcessStart> started;                   // every create_process call, failed ones too
    std::uint32_t error = 0;                             // non-zero: create_process fails with it
    std::vector<RunningProcess> running;                 // what processes_of_image looks through
    std::uint32_t list_error = 0;                        // non-zero: processes_of_image fails with it
    std::map<std::uint32_t, std::uint32_t> stop_errors;  // pid -> the error stop_process gives
    std::vector<std::uint32_t> stopped;                  // every stop_process call, failed ones too
    // What a watched program does within the wait (start_error aside): by
    // default it is still running when the wait ends.
    settings::Watched watched{};
    std::vector<std::chrono::milliseconds> waits;  // each start_watched's wait
    // Called by start_watched before it answers, on the caller's thread: a test
    // may hold the watch there.
    std::function<void()> while_watching{};
};

inline Processes processes;

}  // namespace fakes
