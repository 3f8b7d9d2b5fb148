/*
 * Starts, finds and stops programs through Win32. To stop an image, processes_of_image supplies
 * the ids and stop_process takes them one at a time; an id can change hands between the two calls,
 * so the second compares the path again on the handle it will terminate. start_watched stands
 * apart: it runs a program with its output in a pipe and polls both until the program ends or the
 * wait is over. No state is kept between calls, and handles sit in owners so that early returns
 * release them.
 */
#include <windows.h>

#include <tlhelp32.h>

#include <vector>

#include "common/handle_win32.h"
#include "common/process_win32.h"
#include "common/syserr.h"
#include "settings/process.h"

namespace settings {

namespace {

constexpr DWORD STOP_WAIT_MS = 5000;

// The last component of a path, as the process list names executables.
const wchar_t* file_name(const wchar_t* path) {
    // Starts as the whole path, so a path without a separator is its own name; C:\a\b.exe gives
    // b.exe. The result points into the argument and lives no longer than it.
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p != L'\0'; ++p) {
        if (*p == L'\\' || *p == L'/') name = p + 1;
    }
    return name;
}

// -1 means that the text ends at its NUL, and TRUE ignores letter case. The ordinal comparison
// does not depend on the user's language.
bool same_path(const wchar_t* a, const wchar_t* b) { return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL; }

// The buffer has room for the longest path Windows allows. length goes in as the capacity; a
// failed query counts as "not this image".
bool runs_image(HANDLE process, const wchar_t* image) {
    std::vector<wchar_t> path(32768);
    DWORD length = static_cast<DWORD>(path.size());
    return QueryFullProcessImageNameW(process, 0, path.data(), &length) && same_path(path.data(), image);
}

}  // namespace

common::SystemStatus create_process(const common::WideText& command_line, const common::WideText& working_directory,
                                    bool no_console) {
    return common::start_process(command_line, common::wide_ptr(working_directory), no_console ? CREATE_NO_WINDOW : 0);
}

common::Result<std::vector<std::uint32_t>> processes_of_image(const common::WideText& image) {
    const common::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return common::err(common::win32_error_text(GetLastError()));
    const wchar_t* wanted = common::wide_ptr(image);
    const wchar_t* wanted_name = file_name(wanted);
    std::vector<std::uint32_t> found;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        // Only processes of that file name are opened to read their full path.
        if (!same_path(entry.szExeFile, wanted_name)) continue;
        // The limited right is enough to read the path and is granted for more processes than the
        // full query right.
        const common::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (process.valid() && runs_image(process.get(), wanted)) found.push_back(entry.th32ProcessID);
    }
    return found;
}

// One handle serves the path check, the termination and the wait; while it is open, the system
// cannot give the id to another process.
common::SystemStatus stop_process(std::uint32_t pid, const common::WideText& image) {
    const common::Handle process(
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) {
        const DWORD error = GetLastError();
        // No process of that id any more: it ended after the list was made.
        if (error == ERROR_INVALID_PARAMETER) return {};
        return common::fail(static_cast<std::uint32_t>(error));
    }
    // The id may have been given to another program since the list was made.
    if (!runs_image(process.get(), common::wide_ptr(image))) return {};
    if (!TerminateProcess(process.get(), 1)) {
        // Saved first, because the wait below may overwrite the thread's last error.
        const DWORD error = GetLastError();
        // Access is refused to a process that is already ending.
        if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return {};
        return common::fail(static_cast<std::uint32_t>(error));
    }
    // TerminateProcess returns before the process is gone; only the signalled handle shows that it
    // has ended. WAIT_TIMEOUT is also a system error code, so it can be returned as the status.
    switch (WaitForSingleObject(process.get(), STOP_WAIT_MS)) {
        case WAIT_OBJECT_0: return {};
        case WAIT_TIMEOUT: return common::fail(static_cast<std::uint32_t>(WAIT_TIMEOUT));
        default: return common::fail(static_cast<std::uint32_t>(GetLastError()));
    }
}

namespace {

// Tested before a chunk is appended, so the text can pass it by less than one 4096-byte buffer.
// Output beyond it is still read and dropped, or the program would block on a full pipe.
constexpr std::size_t output_limit = 64 * 1024;

// Appends what the pipe holds now, without blocking.
void drain(HANDLE pipe, std::string& output) {
    for (;;) {
        DWORD available = 0;
        // Asked first because ReadFile on an empty pipe would block; the call also fails once the
        // write end is closed and the pipe is empty.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
        char buffer[4096];
        DWORD read = 0;
        if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &read, nullptr) ||
            read == 0) {
            return;
        }
        if (output.size() < output_limit) output.append(buffer, read);
    }
}

}  // namespace

Watched start_watched(const common::WideText& command_line, const common::WideText& working_directory,
                      std::chrono::milliseconds wait) {
    Watched watched;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
        watched.start_error = GetLastError();
        return watched;
    }
    const common::Handle reader(read_end);
    common::Handle writer(write_end);
    // CreatePipe made both ends inheritable; the read end is for this process alone.
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);

    // Only the pipe's write end is handed down, whatever else this process holds.
    SIZE_T size = 0;
    // This first call is expected to fail; it only reports how much memory the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attributes_memory(size, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_memory.data());
    // The attribute list keeps a pointer to this array, so it must stay in place until the list is
    // deleted.
    HANDLE inherited[] = {writer.get()};
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        watched.start_error = GetLastError();
        return watched;
    }
    const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  sizeof inherited, nullptr, nullptr);
    const DWORD list_error = GetLastError();

    // CreateProcessW may write into the command line, so it gets a copy.
    common::WideText line = command_line;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = writer.get();
    startup.StartupInfo.hStdError = writer.get();
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process{};
    const BOOL created = listed && CreateProcessW(nullptr, common::wide_ptr(line), nullptr, nullptr, TRUE,
                                                  CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                                  common::wide_ptr(working_directory), &startup.StartupInfo, &process);
    // Read before DeleteProcThreadAttributeList can change it; if the handle could not be listed,
    // CreateProcessW was never called and the earlier error counts.
    const DWORD create_error = listed ? GetLastError() : list_error;
    DeleteProcThreadAttributeList(attributes);
    if (!created) {
        watched.start_error = create_error;
        return watched;
    }
    const common::Handle program(process.hProcess);
    common::Handle(process.hThread).close();
    writer.close();  // the program's copy is now the only one

    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The 50 ms wait paces the loop. Draining after it means that output written just before
        // the end is collected before the function returns.
        const DWORD waited = WaitForSingleObject(program.get(), 50);
        drain(reader.get(), watched.output);
        if (waited == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(program.get(), &code);
            watched.ended = true;
            watched.exit_code = code;
            return watched;
        }
        // A failed wait also stops the watch, with ended left false.
        if (waited != WAIT_TIMEOUT || std::chrono::steady_clock::now() >= deadline) return watched;
    }
}

}  // namespace settings
