#pragma once
// Owner of a kernel handle (file, process, snapshot): closed on every path.
// Windows-only header, for the platform files.

#include <windows.h>

namespace common {

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }

    HANDLE get() const { return handle_; }
    // Creation calls report failure as null or as INVALID_HANDLE_VALUE, by call.
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

    // Closes now; whether the system closed it (true when there was nothing to close).
    bool close() {
        if (!valid()) return true;
        const BOOL closed = CloseHandle(handle_);
        handle_ = nullptr;
        return closed != 0;
    }

private:
    HANDLE handle_;
};

}  // namespace common
