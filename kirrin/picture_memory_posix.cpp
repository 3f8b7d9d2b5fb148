// Host build: glibc's allocator gives large blocks back by itself.
#include <cstdlib>

#include "kirrin/picture_memory.h"

namespace kirrin {

void* allocate_picture_bytes(std::size_t n) { return std::malloc(n == 0 ? 1 : n); }

void free_picture_bytes(void* bytes) noexcept { std::free(bytes); }

}  // namespace kirrin
