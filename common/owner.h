#pragma once
// One owner for every system handle: a traits type says what "none" is and how
// to close, so each kind of handle costs a few lines instead of its own class.
//
//   struct FileTraits {
//       using Native = int;
//       static Native none() { return -1; }
//       static bool is_none(Native n) { return n < 0; }   // optional; default: == none()
//       static bool close(Native n) { return ::close(n) == 0; }
//   };
//   using File = common::Owner<FileTraits>;

#include <concepts>
#include <utility>

namespace common {

template <class Traits>
concept OwnerTraits = requires(typename Traits::Native native) {
    { Traits::none() } -> std::convertible_to<typename Traits::Native>;
    {Traits::close(native)};
};

template <OwnerTraits Traits>
class Owner {
public:
    using Native = typename Traits::Native;

    Owner() = default;
    explicit Owner(Native native) : native_(native) {}
    Owner(Owner&& other) noexcept : native_(other.release()) {}
    Owner& operator=(Owner&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() { close(); }

    Native get() const { return native_; }
    bool valid() const { return !is_none(native_); }
    explicit operator bool() const { return valid(); }

    // Gives the handle up without closing it.
    Native release() { return std::exchange(native_, Traits::none()); }

    // Closes what is held and takes the new one.
    void reset(Native native = Traits::none()) {
        close();
        native_ = native;
    }

    // For a call that gives the handle through an out parameter: closes what is
    // held and lends the place the call writes into.
    Native& receive() {
        reset();
        return native_;
    }

    // Closes now; whether the system closed it (true when there was nothing to close).
    bool close() {
        if (!valid()) return true;
        return static_cast<bool>(Traits::close(release()));
    }

private:
    static bool is_none(Native native) {
        if constexpr (requires { Traits::is_none(native); }) {
            return Traits::is_none(native);
        } else {
            return native == Traits::none();
        }
    }

    Native native_ = Traits::none();
};

}  // namespace common
