#pragma once
// Controls for the fake of the pet's upgrade start.

#include <filesystem>
#include <vector>

namespace fakes {

struct UpgradeStart {
    std::filesystem::path program;
    std::filesystem::path working_directory;
};

struct PetUpgrade {
    std::vector<UpgradeStart> started;  // every start_upgrade call
    bool fails = false;
};

inline PetUpgrade pet_upgrade;

}  // namespace fakes
