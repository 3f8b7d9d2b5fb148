/*
 * Records each requested upgrade start and launches nothing; the test decides through fails what
 * the caller is told.
 */
#include "tests/fakes/update_fakes.h"

#include "kirrin/upgrade_start.h"

namespace kirrin {

bool start_upgrade(const std::filesystem::path& program, const std::filesystem::path& working_directory) {
    fakes::pet_upgrade.started.push_back({program, working_directory});
    return !fakes::pet_upgrade.fails;
}

}  // namespace kirrin
