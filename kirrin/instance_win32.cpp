#include <windows.h>

#include <sddl.h>

#include <chrono>
#include <string>

#include "common/handle_win32.h"
#include "common/owner.h"
#include "common/text.h"
#include "common/wide_win32.h"
#include "kirrin/instance.h"

namespace kirrin {

struct InstanceSlot {
    common::Handle mutex;
    common::Handle mapping;
    volatile LONG64* window = nullptr;  // the published window, 0 until there is one
    bool owned = false;                 // the mutex is this thread's
    ~InstanceSlot() {
        if (owned && window != nullptr) InterlockedExchange64(window, 0);
        if (window != nullptr) UnmapViewOfFile(const_cast<LONG64*>(window));
        if (owned) ReleaseMutex(mutex.get());
    }
};

void InstanceSlotRelease::operator()(InstanceSlot* slot) const { delete slot; }

namespace {

// How long a later start waits for a pet that is still starting to name its window.
constexpr DWORD STARTING_WAIT_MS = 30000;
constexpr DWORD LOOK_EVERY_MS = 50;
constexpr UINT ANSWER_WAIT_MS = 5000;

struct LocalTraits {
    using Native = wchar_t*;
    static Native none() { return nullptr; }
    static bool close(Native memory) { return LocalFree(memory) == nullptr; }
};

// The user's SID as text ("S-1-5-21-…"), or nothing when the token will not say.
std::string user_sid() {
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return {};
    const common::Handle token(opened);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::string buffer(size, '\0');
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &text)) return {};
    const common::Owner<LocalTraits> owned(text);
    return common::utf16_to_utf8(common::utf16_units(owned.get()));
}

bool is_pet_window(HWND window) {
    wchar_t name[16] = {};
    return GetClassNameW(window, name, static_cast<int>(std::size(name))) != 0 &&
           std::wstring_view(name) == L"KirrinWnd";
}

// Whether the published pet answered that it came back.
bool ask_back(HWND window) {
    if (!is_pet_window(window)) return false;
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(window, bring_back_message(), 0, 0, SMTO_ABORTIFHUNG, ANSWER_WAIT_MS, &answer) != 0 &&
           answer == static_cast<DWORD_PTR>(BROUGHT_BACK);
}

}  // namespace

std::uint32_t bring_back_message() { return RegisterWindowMessageW(L"Kirrin.Pet.BringBack"); }

Instance claim_instance() {
    std::string name = "Local\\Kirrin.Pet";
    if (const std::string sid = user_sid(); !sid.empty()) name += "." + sid;
    Instance slot(new InstanceSlot);
    slot->mutex.reset(CreateMutexW(nullptr, FALSE, common::wide_ptr(common::wide(name))));
    if (!slot->mutex) return slot;
    slot->mapping.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG64),
                                           common::wide_ptr(common::wide(name + ".Window"))));
    if (slot->mapping) {
        slot->window = static_cast<volatile LONG64*>(
            MapViewOfFile(slot->mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(LONG64)));
    }
    const ULONGLONG deadline = GetTickCount64() + STARTING_WAIT_MS;
    for (DWORD wait = 0;; wait = LOOK_EVERY_MS) {
        // Taken at once by the first pet, and by a later start as soon as the
        // pet before it ends (also when it was killed: the mutex is then abandoned).
        const DWORD taken = WaitForSingleObject(slot->mutex.get(), wait);
        if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) {
            slot->owned = true;
            if (slot->window != nullptr) InterlockedExchange64(slot->window, 0);
            return slot;
        }
        if (taken == WAIT_FAILED) return slot;
        if (slot->window == nullptr) break;  // no window to ask: the running pet stays as it is
        const LONG64 published = InterlockedCompareExchange64(slot->window, 0, 0);
        if (published != 0 && ask_back(reinterpret_cast<HWND>(static_cast<INT_PTR>(published)))) break;
        if (GetTickCount64() >= deadline) break;  // a pet that takes this long to start is still the one
    }
    return nullptr;
}

void publish_window(InstanceSlot& slot, WindowHandle window) {
    if (slot.window == nullptr || !slot.owned) return;
    InterlockedExchange64(slot.window, static_cast<LONG64>(reinterpret_cast<INT_PTR>(window)));
}

}  // namespace kirrin
