#include "kirrin/tray_update.h"

#include "kirrin/net.h"

namespace kirrin {

UpdateBox update_box(const common::UpdateInfo& info) {
    if (!info.ok) return {UpdateBox::Kind::failed, "检查更新失败：" + info.error.value_or("未知错误")};
    if (!info.need_update) return {UpdateBox::Kind::up_to_date, "已是最新版本（" + info.current + "）"};
    std::string text = "发现新版本 " + info.latest + "（当前 " + info.current + "）";
    if (!info.notes.empty()) text += "\n\n" + info.notes;
    text += "\n\n是否立即更新？";
    return {UpdateBox::Kind::new_version, std::move(text)};
}

void tray_update_check() {
    const common::UpdateInfo info = common::check_update([](std::string_view url) { return http_get(url); });
    if (!show_update_box(update_box(info))) return;
    // When the upgrade goes on it ends this pet itself; only a failure is left to say.
    if (const common::Result<std::string> started = common::start_upgrade(); !started) {
        show_update_box({UpdateBox::Kind::failed, started.error()});
    }
}

}  // namespace kirrin
