/*
 * Decides whether an archive held in memory is a complete, playable character, and returns its
 * parsed description with the files to install. check_package unpacks it, indexes the files by
 * name, then goes through description, file names, preview, mappings and clips, and stops at the
 * first failure. The decoding of clips comes last because it costs the most. check_clip depends on
 * none of this and judges a clip from its bytes alone.
 */
#include "kirrin/package.h"

#include <map>

#include "common/text.h"
#include "kirrin/mappings.h"
#include "kirrin/state.h"
#include "kirrin/video.h"

namespace kirrin {
namespace {

constexpr std::string_view ASSETS = "assets/";
constexpr std::string_view CLIP_SUFFIX = "_hevc.h265";
constexpr std::string_view SIDECAR_SUFFIX = ".json";
constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";
constexpr std::uint32_t MIN_SIDE = 16;

bool is_clip_name(std::string_view name) {
    // A name shorter than the prefix fails here, which keeps the next substr from starting past
    // the end and throwing.
    if (name.substr(0, ASSETS.size()) != ASSETS) return false;
    const std::string_view rest = name.substr(ASSETS.size());
    // The size must be greater, not equal, so that something stands before the suffix:
    // assets/walk_hevc.h265 passes, assets/_hevc.h265 and assets/a/walk_hevc.h265 do not.
    return rest.size() > CLIP_SUFFIX.size() && rest.find('/') == std::string_view::npos &&
           rest.substr(rest.size() - CLIP_SUFFIX.size()) == CLIP_SUFFIX;
}

// The converter's note beside a clip (assets/<name>_hevc.h265.json), which a
// folder zipped by hand carries along; only the authoring tools read it.
bool is_sidecar_name(std::string_view name) {
    // The size test has to come first, since the subtraction after it would wrap for a short name.
    return name.size() > SIDECAR_SUFFIX.size() && name.substr(name.size() - SIDECAR_SUFFIX.size()) == SIDECAR_SUFFIX &&
           is_clip_name(name.substr(0, name.size() - SIDECAR_SUFFIX.size()));
}

// A file value that names a clip inside assets/: a plain base name.
bool inside_folder(std::string_view file) {
    return plain_relative_name(file) && file.find('/') == std::string_view::npos;
}

std::string action_where(const std::string& name) { return "动作「" + name + "」"; }

}  // namespace

common::Result<void> check_clip(std::string clip) {
    KIRRIN_TRY_ASSIGN(Decoder decoder, open_decoder(std::move(clip)));
    const std::int64_t interval = frame_interval_for(DEFAULT_FPS);
    std::uint64_t pictures = 0;
    std::uint32_t width = 0, height = 0;
    // The loop may count one picture past the limit: a clip of exactly 100,000 ends by the break
    // and passes, while a longer one leaves with 100,001 and is refused below.
    for (; pictures <= MAX_CLIP_PICTURES; ++pictures) {
        const std::optional<DecodedFrame> frame = next_picture(decoder, interval);
        // No picture can mean the end or a failure; the decoder's refused and broke_off tell which
        // after the loop.
        if (!frame) break;
        if (pictures == 0) {
            width = frame->width;
            height = frame->height;
        } else if (frame->width != width || frame->height != height) {
            return common::err("画面大小在片段中途改变");
        }
    }
    if (decoder.refused) return common::err(*decoder.refused + "（只能播放 8 位 4:2:0 的 HEVC）");
    // A decoder that broke off after giving pictures does not fail the clip here; it is then
    // judged by the pictures it gave.
    if (decoder.broke_off && pictures == 0) return common::err("无法解码：" + *decoder.broke_off);
    if (pictures == 0) return common::err("解码不出任何画面");
    if (pictures > MAX_CLIP_PICTURES) return common::err("画面超过 " + std::to_string(MAX_CLIP_PICTURES) + " 帧");
    // Each half is width / 2 wide, so an even half needs a width divisible by 4. 32x16 is the
    // smallest size that passes; 34x16 fails because its halves are 17 wide.
    if (width % 4 != 0 || width / 2 < MIN_SIDE || height < MIN_SIDE || height % 2 != 0) {
        return common::err("画面 " + std::to_string(width) + "x" + std::to_string(height) +
                           " 不是左右两半（彩色与遮罩）各至少 16x16、边长为偶数的画面");
    }
    return {};
}

common::Result<Package> check_package(std::string_view archive) {
    if (archive.size() > MAX_PACKAGE_BYTES) {
        return common::err("文件大于 " + std::to_string(MAX_PACKAGE_BYTES / (1024 * 1024)) + " MB");
    }
    KIRRIN_TRY_ASSIGN(std::vector<ZipFile> files, read_zip(archive, PACKAGE_LIMITS));
    std::map<std::string, const ZipFile*, std::less<>> by_name;
    // The map points into files, so files must not grow, shrink or be reordered while by_name is
    // in use.
    for (const ZipFile& f : files) by_name.emplace(f.name, &f);

    const auto character = by_name.find(CHARACTER_FILE);
    if (character == by_name.end()) return common::err("包中没有 character.json");
    // Parsed before the file names are checked, because the description says which name the
    // preview has.
    KIRRIN_TRY_ASSIGN(CharacterInfo info, parse_character(character->second->bytes));
    if (info.id == DEFAULT_CHARACTER) return common::err("character.json：id 不能是 default（那是内置的默认角色）");

    for (const ZipFile& f : files) {
        if (f.name == CHARACTER_FILE || f.name == "mappings.json" || f.name == info.preview || is_clip_name(f.name) ||
            is_sidecar_name(f.name)) {
            continue;
        }
        return common::err("「" + f.name +
                           "」不属于角色文件夹（只能有 character.json、mappings.json、预览图片和 "
                           "assets/*_hevc.h265）");
    }
    const auto preview = by_name.find(info.preview);
    if (preview == by_name.end()) return common::err("包中没有预览图片「" + info.preview + "」");
    // Only the leading signature is compared and the picture is not decoded; a file shorter than
    // the signature compares unequal.
    if (preview->second->bytes.substr(0, PNG_SIGNATURE.size()) != PNG_SIGNATURE) {
        return common::err("预览图片「" + info.preview + "」不是 PNG 图片");
    }
    if (preview->second->bytes.size() > MAX_PREVIEW_BYTES) {
        return common::err("预览图片「" + info.preview + "」大于 2 MB");
    }

    const auto mappings_file = by_name.find("mappings.json");
    if (mappings_file == by_name.end()) return common::err("包中没有 mappings.json");
    const std::string& text = mappings_file->second->bytes;
    if (!common::is_valid_utf8(text)) return common::err("无法读取 mappings.json：stream did not contain valid UTF-8");
    KIRRIN_TRY_ASSIGN(const Mappings mappings, parse_mappings(text, "mappings.json"));
    if (mappings.actions.count(mappings.root_action) == 0) {
        return common::err("mappings.json 的 actions 中缺少 root 动作「" + mappings.root_action + "」。");
    }
    // Ordered by name, so that a package with several bad actions reports the same one each time.
    const std::map<std::string, ActionDef> sorted(mappings.actions.begin(), mappings.actions.end());
    std::map<std::string, bool> checked;  // clips shared by actions are checked once
    for (const auto& [name, action] : sorted) {
        // Checked before the name is built into a path below.
        if (!inside_folder(action.file)) {
            return common::err(action_where(name) + "的 file「" + action.file + "」指向角色文件夹之外");
        }
        const std::string clip = std::string(ASSETS) + action.file + std::string(CLIP_SUFFIX);
        const auto found = by_name.find(clip);
        if (found == by_name.end()) return common::err(action_where(name) + "的片段 " + clip + " 不在包中");
        if (checked.count(clip) != 0) continue;
        // check_clip takes its own copy of the bytes, so the file itself stays whole for the
        // returned package.
        if (common::Result<void> ok = check_clip(found->second->bytes); !ok) {
            return common::err(action_where(name) + "的片段 " + clip + " 无法播放：" + ok.error());
        }
        // Reached only by a clip that passed, since a failure has already returned; two actions
        // with the file walk decode it once.
        checked.emplace(clip, true);
    }
    // Installed is what the pet reads. (by_name's pointers go with the erase.)
    by_name.clear();
    std::erase_if(files, [](const ZipFile& f) { return is_sidecar_name(f.name); });
    return Package{std::move(info), std::move(files)};
}

}  // namespace kirrin
