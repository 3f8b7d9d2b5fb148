/*
 * Shows the tray icon and its menu through the Windows shell. The icon is known by its window and
 * ICON_ID, which icon_data fills in alike for adding and removing. show_tray_menu builds a fresh
 * menu for each call, waits for the choice and turns the returned id back into a TrayPick; the id
 * ranges of commands, characters and sizes must stay apart for that.
 */
#include <windows.h>

#include <shellapi.h>

#include <cwchar>

#include "common/handle_win32.h"
#include "common/owner.h"
#include "common/path_text.h"
#include "common/syserr.h"
#include "common/text.h"
#include "common/wide_win32.h"
#include "kirrin/tray.h"

namespace kirrin {
namespace {

constexpr UINT ICON_ID = 1;
constexpr WORD ICON_RESOURCE = 1;  // kirrin.rc

struct MenuTraits {
    using Native = HMENU;
    static Native none() { return nullptr; }
    // DestroyMenu also destroys the submenus attached to a menu, so one owner covers the whole
    // tree.
    static bool close(Native menu) { return DestroyMenu(menu) != 0; }
};
using Menu = common::Owner<MenuTraits>;

NOTIFYICONDATAW icon_data(WindowHandle window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = static_cast<HWND>(window);
    data.uID = ICON_ID;
    return data;
}

}  // namespace

bool add_tray_icon(WindowHandle window) {
    NOTIFYICONDATAW data = icon_data(window);
    // The shell reads only the members these flags name.
    data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    data.uCallbackMessage = TRAY_CALLBACK;
    // Shared: the system keeps one copy per module and frees it with the module.
    data.hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ICON_RESOURCE), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                               LR_SHARED));
    const common::WideText tip = common::wide(TRAY_TIP);
    // The structure starts zeroed and the last character is left alone, so a tip that is too long
    // is cut and still ends in a null.
    std::wcsncpy(data.szTip, common::wide_ptr(tip), std::size(data.szTip) - 1);
    return Shell_NotifyIconW(NIM_ADD, &data) != 0;
}

void remove_tray_icon(WindowHandle window) {
    NOTIFYICONDATAW data = icon_data(window);
    Shell_NotifyIconW(NIM_DELETE, &data);
}

// Registering the same string gives the same number in every program of the session, so this
// matches Explorer's broadcast.
std::uint32_t taskbar_created_message() { return RegisterWindowMessageW(L"TaskbarCreated"); }

namespace {

// Submenu entries' ids: a base per submenu plus the entry's index, far above the commands'.
constexpr UINT CHARACTER_BASE = 0x1000;
// Starts exactly where the characters' span ends: 0x1003 is character 3 and 0x2003 is size 3.
constexpr UINT SIZE_BASE = 0x2000;
constexpr UINT SUBMENU_SPAN = 0x1000;

// The submenu; the menu it is appended to owns it from then on.
void append_submenu(HMENU menu, std::string_view label, const std::vector<TrayChoice>& choices, UINT base) {
    const HMENU sub = CreatePopupMenu();
    if (sub == nullptr) return;
    // Entries beyond the span are left out, as their ids would run into the next range.
    for (std::size_t i = 0; i < choices.size() && i < SUBMENU_SPAN; ++i) {
        const common::WideText text = common::wide(choices[i].label);
        const UINT flags = MF_STRING | (choices[i].checked ? UINT{MF_CHECKED} : UINT{MF_UNCHECKED});
        AppendMenuW(sub, flags, base + static_cast<UINT>(i), common::wide_ptr(text));
    }
    const common::WideText text = common::wide(label);
    // If attaching fails, no menu owns the submenu, so it is destroyed here.
    if (!AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), common::wide_ptr(text))) DestroyMenu(sub);
}

}  // namespace

std::optional<TrayPick> show_tray_menu(WindowHandle window, const TrayMenu& items, const TrayChoices& choices) {
    const Menu menu(CreatePopupMenu());
    if (!menu) return std::nullopt;
    for (const TrayItem& item : items) {
        const common::WideText label = common::wide(item.label);
        const UINT flags = MF_STRING | (item.checked ? MF_CHECKED : 0u) | (item.enabled ? 0u : MF_GRAYED);
        AppendMenuW(menu.get(), flags, static_cast<UINT_PTR>(item.command), common::wide_ptr(label));
        // Appended right after this item, which puts both submenus below the settings entry.
        if (item.command == TrayCommand::open_settings) {
            append_submenu(menu.get(), CHARACTERS_LABEL, choices.characters, CHARACTER_BASE);
            append_submenu(menu.get(), SIZES_LABEL, choices.sizes, SIZE_BASE);
        }
    }
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    const HWND hwnd = static_cast<HWND>(window);
    // Without this the menu does not close when the user clicks elsewhere, and
    // without the posted message it may not open a second time.
    SetForegroundWindow(hwnd);
    // TPM_RETURNCMD makes the call wait and return the chosen id instead of sending a command
    // message. It returns 0 when the menu is dismissed; the commands start at 1, so 0 matches none
    // of them and the result is empty.
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                         cursor.x, cursor.y, 0, hwnd, nullptr));
    PostMessageW(hwnd, WM_NULL, 0, 0);
    if (chosen >= CHARACTER_BASE && chosen < CHARACTER_BASE + SUBMENU_SPAN) {
        return TrayPick{std::nullopt, chosen - CHARACTER_BASE, std::nullopt};
    }
    if (chosen >= SIZE_BASE && chosen < SIZE_BASE + SUBMENU_SPAN) {
        return TrayPick{std::nullopt, std::nullopt, chosen - SIZE_BASE};
    }
    for (const TrayItem& item : items) {
        if (static_cast<UINT>(item.command) == chosen) return TrayPick{item.command, std::nullopt, std::nullopt};
    }
    return std::nullopt;
}

void show_window(WindowHandle window, bool shown) {
    // Showing without activation leaves the keyboard focus with the window the user is working in.
    ShowWindow(static_cast<HWND>(window), shown ? SW_SHOWNOACTIVATE : SW_HIDE);
}

}  // namespace kirrin
