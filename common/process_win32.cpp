#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "common/handle_win32.h"
#include "common/path_text.h"
#include "common/process.h"
#include "common/process_win32.h"
#include "common/syserr.h"
#include "common/text.h"
#include "common/wide_win32.h"

namespace common {
namespace {

WideText quoted_command(const std::filesystem::path& program) { return wide("\"" + path_text(program) + "\""); }

// Null for the caller's own directory.
const wchar_t* directory_or_null(const WideText& directory) {
    return directory.empty() ? nullptr : wide_ptr(directory);
}

Result<std::string> image_of(HANDLE process) {
    std::wstring buffer(32768, L'\0');
    DWORD length = static_cast<DWORD>(buffer.size());
    if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &length)) {
        return err(win32_error_text(GetLastError()));
    }
    return utf16_to_utf8(utf16_units(buffer.data(), length));
}

}  // namespace

SystemStatus start_detached(const std::filesystem::path& program, const std::filesystem::path& working_directory,
                            ConsoleWindow console) {
    WideText line = quoted_command(program);  // CreateProcessW may write into it
    const WideText directory = wide(path_text(working_directory));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const DWORD flags = console == ConsoleWindow::hidden ? CREATE_NO_WINDOW : 0;
    if (!CreateProcessW(nullptr, wide_ptr(line), nullptr, nullptr, FALSE, flags, nullptr, directory_or_null(directory),
                        &startup, &info)) {
        return fail(static_cast<std::uint32_t>(GetLastError()));
    }
    const Handle thread(info.hThread);
    const Handle process(info.hProcess);
    return {};
}

void drain_pipe(HANDLE pipe, std::string& output, std::size_t cap) {
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
        char buffer[4096];
        DWORD read = 0;
        if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &read, nullptr) ||
            read == 0) {
            return;
        }
        if (output.size() < cap) output.append(buffer, std::min<std::size_t>(read, cap - output.size()));
    }
}

Result<PipedProgram, std::uint32_t> start_piped(const std::filesystem::path& program, std::u16string_view arguments,
                                                const std::filesystem::path& working_directory) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return fail(static_cast<std::uint32_t>(GetLastError()));
    Handle reader(read_end);
    Handle writer(write_end);
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);

    // Only the pipe's write end is handed down, whatever else this process holds.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attributes_memory(size, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_memory.data());
    HANDLE inherited[] = {writer.get()};
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        return fail(static_cast<std::uint32_t>(GetLastError()));
    }
    const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  sizeof inherited, nullptr, nullptr);
    const DWORD list_error = GetLastError();

    WideText line = quoted_command(program);  // CreateProcessW may write into it
    if (!arguments.empty()) line.append(u" ").append(arguments);
    const WideText directory = wide(path_text(working_directory));
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = writer.get();
    startup.StartupInfo.hStdError = writer.get();
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process{};
    const BOOL created = listed && CreateProcessW(nullptr, wide_ptr(line), nullptr, nullptr, TRUE,
                                                  CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                                  directory_or_null(directory), &startup.StartupInfo, &process);
    const DWORD create_error = listed ? GetLastError() : list_error;
    DeleteProcThreadAttributeList(attributes);
    if (!created) return fail(static_cast<std::uint32_t>(create_error));
    Handle(process.hThread).close();
    writer.close();  // the program's copy is now the only one: the pipe ends with it
    return PipedProgram{Handle(process.hProcess), std::move(reader)};
}

Watched start_watched(const std::filesystem::path& program, const std::filesystem::path& working_directory,
                      std::chrono::milliseconds deadline, std::size_t output_cap) {
    Watched watched;
    Result<PipedProgram, std::uint32_t> started = start_piped(program, {}, working_directory);
    if (!started) {
        watched.start_error = started.error();
        return watched;
    }
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const DWORD waited = WaitForSingleObject(started->process.get(), 50);
        drain_pipe(started->output.get(), watched.output, output_cap);
        if (waited == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(started->process.get(), &code);
            watched.ended = true;
            watched.exit_code = code;
            return watched;
        }
        if (waited != WAIT_TIMEOUT || std::chrono::steady_clock::now() >= until) return watched;
    }
}

Result<std::vector<ProcessEntry>> list_processes() {
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return err(win32_error_text(GetLastError()));
    std::vector<ProcessEntry> found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        const std::size_t length = wcsnlen(entry.szExeFile, MAX_PATH);
        found.push_back({entry.th32ProcessID, utf16_to_utf8(utf16_units(entry.szExeFile, length))});
    }
    return found;
}

Result<std::string> image_path(std::uint32_t pid) {
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return err(win32_error_text(GetLastError()));
    return image_of(process.get());
}

bool same_file_name(std::string_view a, std::string_view b) {
    const WideText wide_a = wide(a);
    const WideText wide_b = wide(b);
    return CompareStringOrdinal(wide_ptr(wide_a), static_cast<int>(wide_a.size()), wide_ptr(wide_b),
                                static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

Result<Stopped, StopFailure> stop_process(std::uint32_t pid, std::string_view image,
                                          std::chrono::milliseconds timeout) {
    // One handle from the check to the wait: an id freed and given to another
    // program in between cannot be waited on by mistake.
    const Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_INVALID_PARAMETER) return Stopped::gone;  // ended after the list was made
        return fail(StopFailure{StopStep::open, static_cast<std::uint32_t>(error)});
    }
    const Result<std::string> running = image_of(process.get());
    if (running && !same_file_name(*running, image)) return Stopped::gone;
    if (!TerminateProcess(process.get(), 1)) {
        const DWORD error = GetLastError();
        // Access is refused to a process that is already ending.
        if (WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0) {
            return fail(StopFailure{StopStep::terminate, static_cast<std::uint32_t>(error)});
        }
    }
    switch (WaitForSingleObject(process.get(), static_cast<DWORD>(timeout.count()))) {
        case WAIT_OBJECT_0: return Stopped::ended;
        case WAIT_TIMEOUT: return fail(StopFailure{StopStep::wait, wait_timeout_error});
        default: return fail(StopFailure{StopStep::wait, static_cast<std::uint32_t>(GetLastError())});
    }
}

}  // namespace common
