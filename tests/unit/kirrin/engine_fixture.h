#pragma once
// Clip files and a PetState for the behaviour engine's tests: an empty clip
// opens (and yields no picture), a missing one does not.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "kirrin/state.h"

namespace engine_fixture {

// Different in every process, so that runs of the same test at once keep apart.
inline std::uint64_t unique_number() {
    static const std::uint64_t number = (std::uint64_t{std::random_device{}()} << 32) | std::random_device{}();
    return number;
}

class Clips {
public:
    Clips() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::path(::testing::TempDir()) / ("kirrin-" + std::string(test->test_suite_name()) + "." +
                                                              test->name() + "-" + std::to_string(unique_number()));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "empty.h265").flush();
    }
    ~Clips() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    Clips(const Clips&) = delete;
    Clips& operator=(const Clips&) = delete;

    common::WideText openable() const { return common::wide((dir_ / "empty.h265").string()); }
    common::WideText missing() const { return common::wide((dir_ / "missing.h265").string()); }

private:
    std::filesystem::path dir_;
};

// Every action gets the empty clip, except those named in broken.
inline kirrin::PetState make_state(const Clips& clips, kirrin::Mappings m,
                                   const std::set<std::string>& broken = {"broken"}) {
    kirrin::PetState s;
    s.mappings = std::move(m);
    for (const auto& [name, action] : s.mappings.actions) {
        s.clip_paths[name] = broken.count(name) ? clips.missing() : clips.openable();
    }
    s.current = s.mappings.root_action;
    s.frame_interval = kirrin::frame_interval_for(kirrin::fps_for(s.mappings, s.current));
    return s;
}

// A root "stand" that loops at fps, with the Trae sensor bound to an event.
inline kirrin::Mappings one_loop(std::optional<double> fps = 24) {
    kirrin::Mappings m;
    m.root_action = "stand";
    m.fps = fps;
    m.actions = {{"stand", {"stand", true, {}, {}, {}}}};
    m.events = {{"ide", {"trae_mouse_focus", {}}}};
    return m;
}

}  // namespace engine_fixture
