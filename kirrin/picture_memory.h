#pragma once
// Where decoded pictures live. A kept picture (an action's first) outlives the
// decoder that made it; in the process heap it would sit among that decoder's
// freed blocks, and under Wine the heap then grows by megabytes with every
// decoder that cannot reuse the holes. Pictures, all of one size for a
// character, get a heap of their own instead, where a freed picture's block is
// the next one's. Platform files: picture_memory_win32.cpp, picture_memory_posix.cpp.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace kirrin {

// Nothing when there is no memory for n bytes.
void* allocate_picture_bytes(std::size_t n);
void free_picture_bytes(void* bytes) noexcept;

template <class T>
struct PictureAllocator {
    using value_type = T;
    PictureAllocator() = default;
    template <class U>
    PictureAllocator(const PictureAllocator<U>&) {}
    T* allocate(std::size_t n) {
        void* bytes = allocate_picture_bytes(n * sizeof(T));
        if (bytes == nullptr) throw std::bad_alloc();
        return static_cast<T*>(bytes);
    }
    void deallocate(T* bytes, std::size_t) noexcept { free_picture_bytes(bytes); }
    friend bool operator==(const PictureAllocator&, const PictureAllocator&) { return true; }
};

using PictureBytes = std::vector<std::uint8_t, PictureAllocator<std::uint8_t>>;

}  // namespace kirrin
