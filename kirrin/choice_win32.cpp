#include <windows.h>

#include "common/handle_win32.h"
#include "common/user_key_win32.h"
#include "kirrin/choice.h"

namespace kirrin {
namespace {

constexpr const wchar_t* CHARACTER_VALUE = L"Character";
constexpr const wchar_t* SIZE_VALUE = L"Size";
// Far longer than any id the library gives (40): a longer value is no choice.
constexpr std::size_t MAX_CHOICE_UNITS = 256;

using common::UserKey;

}  // namespace

std::optional<std::string> read_character_choice() {
    const UserKey key = common::open_user_key(KEY_QUERY_VALUE);
    if (!key) return std::nullopt;
    std::optional<std::string> id = common::read_string_value(common::hkey_of(key), CHARACTER_VALUE, MAX_CHOICE_UNITS);
    if (!id || id->empty()) return std::nullopt;
    return id;
}

bool write_character_choice(std::string_view id) {
    const UserKey key = common::create_user_key(KEY_SET_VALUE);
    return key && common::write_string_value(common::hkey_of(key), CHARACTER_VALUE, id);
}

std::optional<std::uint32_t> read_size_choice() {
    const UserKey key = common::open_user_key(KEY_QUERY_VALUE);
    if (!key) return std::nullopt;
    return common::read_dword_value(common::hkey_of(key), SIZE_VALUE);
}

bool write_size_choice(std::uint32_t percent) {
    const UserKey key = common::create_user_key(KEY_SET_VALUE);
    return key && common::write_dword_value(common::hkey_of(key), SIZE_VALUE, percent);
}

// The key itself while it exists; until then (and after it is deleted) its
// parent, for the key's appearing, so that a pet nobody has configured leaves
// the registry as it was.
struct ChoiceWatch {
    UserKey key;
    UserKey parent;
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
    if (!watch.key) watch.key = common::open_user_key(KEY_NOTIFY | KEY_QUERY_VALUE);
    if (watch.key) {
        if (arm_on(common::hkey_of(watch.key), REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME,
                   watch.event.get())) {
            return true;
        }
        watch.key.reset();  // deleted under us
    }
    if (!watch.parent) watch.parent = common::open_user_key(KEY_NOTIFY, PARENT);
    if (!watch.parent) return false;
    if (!arm_on(common::hkey_of(watch.parent), REG_NOTIFY_CHANGE_NAME, watch.event.get())) return false;
    // It may have come between the look and the watch.
    watch.key = common::open_user_key(KEY_NOTIFY | KEY_QUERY_VALUE);
    return !watch.key ||
           arm_on(common::hkey_of(watch.key), REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME, watch.event.get());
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
