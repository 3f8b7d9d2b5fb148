/*
 * Filters a stored size: 150 passes, while 120 or no value becomes 100.
 */
#include "kirrin/choice.h"

#include <algorithm>

namespace kirrin {

std::uint32_t usable_size(std::optional<std::uint32_t> percent) {
    if (percent && std::find(SIZES.begin(), SIZES.end(), *percent) != SIZES.end()) return *percent;
    return DEFAULT_SIZE;
}

}  // namespace kirrin
