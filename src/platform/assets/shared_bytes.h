// SharedBytes: a read-only run of bytes together with whatever keeps them alive. A stored
// package entry is a view into the package's mapped file (the owner is the mapping, so the
// view outlives the package's unload); an inflated entry or a buffer made in memory owns its
// own vector. Loaders keep these instead of copying: pictures, sound clips and text assets
// hand the same bytes on to their decoders.
//
// It reads like a contiguous range (data, size, begin, end, []), so code written for a
// std::vector<uint8_t> of encoded bytes keeps working, and converts to std::span.
//
// Thread safety: immutable once made; copies share the owner (shared_ptr), any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velmo {

struct SharedBytes {
    std::span<const uint8_t> bytes;
    std::shared_ptr<const void> owner;

    SharedBytes() = default;
    SharedBytes(std::span<const uint8_t> view, std::shared_ptr<const void> keepAlive)
        : bytes(view), owner(std::move(keepAlive)) {}
    // Takes the vector over (no copy of its bytes).
    SharedBytes(std::vector<uint8_t>&& own) {  // NOLINT: implicit on purpose, see above
        auto held = std::make_shared<const std::vector<uint8_t>>(std::move(own));
        bytes = std::span<const uint8_t>(held->data(), held->size());
        owner = std::move(held);
    }

    const uint8_t* data() const { return bytes.data(); }
    size_t size() const { return bytes.size(); }
    bool empty() const { return bytes.empty(); }
    const uint8_t* begin() const { return bytes.data(); }
    const uint8_t* end() const { return bytes.data() + bytes.size(); }
    uint8_t operator[](size_t i) const { return bytes[i]; }
    operator std::span<const uint8_t>() const { return bytes; }  // NOLINT: implicit on purpose
    std::vector<uint8_t> copy() const { return {begin(), end()}; }

    // Same bytes (not the same owner).
    friend bool operator==(const SharedBytes& a, std::span<const uint8_t> b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
};

}  // namespace velmo
