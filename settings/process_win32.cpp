#include <windows.h>

#include "common/handle_win32.h"
#include "settings/process.h"

namespace settings {

static_assert(sizeof(STARTUPINFOW) == 104);

std::uint32_t create_process(const common::WideText& command_line, const common::WideText& working_directory,
                             bool no_console) {
    // CreateProcessW may write into the command line, so it gets a copy.
    common::WideText line = command_line;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, FALSE,
                        no_console ? CREATE_NO_WINDOW : 0, nullptr,
                        reinterpret_cast<const wchar_t*>(working_directory.c_str()), &startup, &process)) {
        return GetLastError();
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

namespace {

constexpr std::size_t output_limit = 64 * 1024;

// Appends what the pipe holds now, without blocking.
void drain(HANDLE pipe, std::string& output) {
    for (;;) {
        DWORD available = 0;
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
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);

    // Only the pipe's write end is handed down, whatever else this process holds.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attributes_memory(size, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_memory.data());
    HANDLE inherited[] = {writer.get()};
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        watched.start_error = GetLastError();
        return watched;
    }
    const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  sizeof inherited, nullptr, nullptr);
    const DWORD list_error = GetLastError();

    common::WideText line = command_line;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = writer.get();
    startup.StartupInfo.hStdError = writer.get();
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process{};
    const BOOL created =
        listed && CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                 reinterpret_cast<const wchar_t*>(working_directory.c_str()),
                                 &startup.StartupInfo, &process);
    const DWORD create_error = listed ? GetLastError() : list_error;
    DeleteProcThreadAttributeList(attributes);
    if (!created) {
        watched.start_error = create_error;
        return watched;
    }
    const common::Handle program(process.hProcess);
    CloseHandle(process.hThread);
    writer.close();  // the program's copy is now the only one

    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const DWORD waited = WaitForSingleObject(program.get(), 50);
        drain(reader.get(), watched.output);
        if (waited == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(program.get(), &code);
            watched.ended = true;
            watched.exit_code = code;
            return watched;
        }
        if (waited != WAIT_TIMEOUT || std::chrono::steady_clock::now() >= deadline) return watched;
    }
}

}  // namespace settings
