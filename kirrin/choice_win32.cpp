#include <windows.h>

#include <vector>

#include "common/handle_win32.h"
#include "common/owner.h"
#include "common/text.h"
#include "common/wide_win32.h"
#include "kirrin/choice.h"

namespace kirrin {
namespace {

constexpr const wchar_t* KEY = L"Software\\Kirrin";
constexpr const wchar_t* CHARACTER_VALUE = L"Character";
constexpr const wchar_t* SIZE_VALUE = L"Size";

struct KeyTraits {
    using Native = HKEY;
    static Native none() { return nullptr; }
    static bool close(Native key) { return RegCloseKey(key) == ERROR_SUCCESS; }
};
using Key = common::Owner<KeyTraits>;

Key open_key(REGSAM access) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, KEY, 0, access, &opened) != ERROR_SUCCESS) return Key();
    return Key(opened);
}

Key create_key(REGSAM access) {
    HKEY created = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, KEY, 0, nullptr, 0, access, nullptr, &created, nullptr) != ERROR_SUCCESS) {
        return Key();
    }
    return Key(created);
}

}  // namespace

std::optional<std::string> read_character_choice() {
    const Key key = open_key(KEY_QUERY_VALUE);
    if (!key) return std::nullopt;
    DWORD size = 0;
    if (RegGetValueW(key.get(), nullptr, CHARACTER_VALUE, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size < sizeof(wchar_t)) {
        return std::nullopt;
    }
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(key.get(), nullptr, CHARACTER_VALUE, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::string id = common::utf16_to_utf8(common::utf16_units(text.data()));
    if (id.empty()) return std::nullopt;
    return id;
}

bool write_character_choice(std::string_view id) {
    const Key key = create_key(KEY_SET_VALUE);
    if (!key) return false;
    const common::WideText text = common::wide(id);
    return RegSetValueExW(key.get(), CHARACTER_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size() * sizeof(text[0]))) == ERROR_SUCCESS;
}

std::optional<std::uint32_t> read_size_choice() {
    const Key key = open_key(KEY_QUERY_VALUE);
    if (!key) return std::nullopt;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(key.get(), nullptr, SIZE_VALUE, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool write_size_choice(std::uint32_t percent) {
    const Key key = create_key(KEY_SET_VALUE);
    if (!key) return false;
    const DWORD data = percent;
    return RegSetValueExW(key.get(), SIZE_VALUE, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) ==
           ERROR_SUCCESS;
}

// The key itself while it exists; until then (and after it is deleted) its
// parent, for the key's appearing, so that a pet nobody has configured leaves
// the registry as it was.
struct ChoiceWatch {
    Key key;
    Key parent;
    // Manual-reset: the main loop's wait sees it without taking it; choices_changed does.
    common::Handle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

namespace {

constexpr const wchar_t* PARENT = L"Software";

bool arm_on(HKEY key, DWORD filter, HANDLE event) {
    return RegNotifyChangeKeyValue(key, FALSE, filter, event, TRUE) == ERROR_SUCCESS;
}

// Watches the key when it is there, otherwise its parent. Whether a watch is set.
bool arm(ChoiceWatch& watch) {
    if (!watch.key) watch.key = open_key(KEY_NOTIFY | KEY_QUERY_VALUE);
    if (watch.key) {
        if (arm_on(watch.key.get(), REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME, watch.event.get())) {
            return true;
        }
        watch.key.reset();  // deleted under us
    }
    if (!watch.parent) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, PARENT, 0, KEY_NOTIFY, &opened) != ERROR_SUCCESS) return false;
        watch.parent.reset(opened);
    }
    if (!arm_on(watch.parent.get(), REG_NOTIFY_CHANGE_NAME, watch.event.get())) return false;
    // It may have come between the look and the watch.
    watch.key = open_key(KEY_NOTIFY | KEY_QUERY_VALUE);
    return !watch.key ||
           arm_on(watch.key.get(), REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME, watch.event.get());
}

}  // namespace

std::shared_ptr<ChoiceWatch> watch_choices() {
    auto watch = std::make_shared<ChoiceWatch>();
    if (!watch->event || !arm(*watch)) return nullptr;
    return watch;
}

void* watch_event(ChoiceWatch& watch) { return watch.event.get(); }

bool choices_changed(ChoiceWatch& watch) {
    if (WaitForSingleObject(watch.event.get(), 0) != WAIT_OBJECT_0) return false;
    ResetEvent(watch.event.get());
    arm(watch);
    return true;
}

}  // namespace kirrin
