#include "kirrin/switching.h"

#include "common/file_io.h"
#include "common/path_text.h"
#include "kirrin/character.h"
#include "kirrin/library.h"

namespace kirrin {
namespace {

std::filesystem::path mappings_file(std::string_view id) {
    if (id == DEFAULT_CHARACTER) return resolve_file("mappings.json");
    return character_folder(id) / "mappings.json";
}

std::filesystem::path clip_path(std::string_view id, const std::string& file) {
    if (id == DEFAULT_CHARACTER) return action_video_path(file);
    return resolve_file_in(character_folder(id), clip_relative_path(file));
}

}  // namespace

common::Result<OpenedCharacter, OpenFailure> open_character(std::string_view id,
                                                            const std::optional<std::string>& root_clip) {
    using Step = OpenFailure::Step;
    const std::filesystem::path file = mappings_file(id);
    // Read once: the text gives both the behaviour and its digest.
    const common::Result<std::string> text = read_mappings_text(file);
    if (!text) return common::fail(OpenFailure{Step::mappings, text.error(), ""});
    common::Result<Mappings> loaded = parse_mappings(*text, common::path_text(file));
    if (!loaded) return common::fail(OpenFailure{Step::mappings, loaded.error(), ""});
    OpenedCharacter opened;
    opened.id = std::string(id);
    opened.mappings = std::move(loaded).value();
    opened.mappings_digest = stream_digest(*text);
    const Mappings& m = opened.mappings;
    const auto root = m.actions.find(m.root_action);
    if (root == m.actions.end()) return common::fail(OpenFailure{Step::root_action, m.root_action, ""});
    for (const auto& [name, action] : m.actions) {
        opened.clip_paths[name] = common::wide(common::path_text(clip_path(id, action.file)));
    }
    std::string root_display = common::path_text(clip_path(id, root->second.file));
    if (root_clip) {
        opened.clip_paths[m.root_action] = common::wide(*root_clip);
        root_display = *root_clip;
    }
    common::Result<Decoder> decoder = open_reader(opened.clip_paths[m.root_action]);
    if (!decoder) return common::fail(OpenFailure{Step::root_clip, decoder.error(), root_display});
    opened.root = std::move(decoder).value();
    return opened;
}

std::string failure_text(std::string_view id, const OpenFailure& failure) {
    std::string why;
    switch (failure.step) {
        case OpenFailure::Step::mappings: why = failure.text; break;
        case OpenFailure::Step::root_action:
            why = "mappings.json 的 actions 中缺少 root 动作「" + failure.text + "」。";
            break;
        case OpenFailure::Step::root_clip:
            why = "无法打开基准视频文件 " + failure.root_display + "：" + failure.text;
            break;
    }
    return "角色「" + std::string(id) + "」无法加载：" + why;
}

std::optional<std::size_t> mappings_digest(std::string_view id) {
    const common::Result<std::string> bytes = common::read_file(mappings_file(id));
    if (!bytes) return std::nullopt;
    return stream_digest(*bytes);
}

void take_character(PetState& state, OpenedCharacter opened) {
    state.mappings = std::move(opened.mappings);
    state.clip_paths = std::move(opened.clip_paths);
    state.clip_digests.clear();
    state.first_pictures.clear();
    state.still_clips.clear();
    state.sensor_last.clear();
    state.repeat_count = 0;
    // The old character's actions mean nothing to the new one: a touch's reaction
    // goes back to the new root action like everything else.
    state.touch_return.reset();
    state.cause = {CauseType::character, opened.id};
    const std::string root = state.mappings.root_action;
    // The root clip is open already: the switch reads it from its file again,
    // so what plays is the file as it is now, as with every start of an action.
    state.decoder.reset();
    switch_action(state, root);
}

}  // namespace kirrin
