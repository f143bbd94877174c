// Decoded pictures: a picture's pixels with its mip levels, ready for the GPU, and the store
// in which a package keeps the pictures it decoded for drawing.
//
// DecodedPicture: 8-bit pixels, rows top-down, level 0 at full size and then each level half
// the one before (rounded down, at least 1) down to 1 x 1. Levels are built on the CPU by
// buildMipLevels with a 2 x 2 box filter (a 3-wide one along an odd side, so no row or
// column is skipped); colour pictures (srgb) are averaged in linear light, so mip levels of
// a fine pattern keep its brightness; alpha and data pictures are averaged as stored.
//
// PictureStore: every picture a package decodes for drawing goes through one store, so that
//   - identical encoded bytes are decoded once (recognised by their size and two checksums,
//     CRC-32 and Adler-32, over all of them): twelve glTF images of one picture cost one
//     decode and one set of pixels;
//   - one budget bounds all of them together (PictureBudget: level-0 pixels summed over
//     distinct pictures), checked from each picture's header before anything is allocated.
//     A picture beyond it is refused with an error naming it, its size and the budget; the
//     ones decoded before keep working.
// The per-picture limits of decodePicture (picture.h) apply as well.
//
// ModelPictures: one glTF model's pictures as its materials use them, by picture index:
// `colour` for the sRGB slots (base colour, emissive), `data` for the linear ones (normal,
// metallic-roughness, occlusion); null where no material uses the picture that way or where
// it could not be decoded (the renderer then draws the slot's default).
//
// Ownership: decoded pictures are immutable and shared (shared_ptr) by the store, the
// ModelPictures and MeshFilters that name them and the textures made from them; they live
// as long as their last holder.
//
// Thread safety: DecodedPicture is immutable once made. PictureStore::decode may be called
// from several threads at once (workers decode a package's pictures in parallel); a second
// caller asking for bytes being decoded waits for the first one's result.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "platform/assets/picture.h"
#include "platform/result.h"

namespace velmo {

struct DecodedPicture {
    std::string name;  // the first picture it was decoded for (errors, logs)
    int width = 0, height = 0, channels = 4;
    bool srgb = true;
    std::vector<std::vector<uint8_t>> levels;  // level 0 first

    int levelWidth(size_t level) const { return std::max(1, width >> level); }
    int levelHeight(size_t level) const { return std::max(1, height >> level); }
    uint64_t bytes() const;
};

// The number of levels of a full chain for a w x h picture (1 for 1 x 1).
int mipLevelCount(int width, int height);

// Makes a picture of `image` (1, 3 or 4 channels, pixels matching its size), with its full
// mip chain when `mipmaps`.
DecodedPicture makeDecodedPicture(PixelImage image, std::string name, bool srgb, bool mipmaps);

struct PictureBudget {
    uint64_t maxPixels = uint64_t{128} << 20;  // 128 M pixels: 512 MiB of RGBA at level 0
};

class PictureStore {
public:
    explicit PictureStore(PictureBudget budget = {}) : budget_(budget) {}
    PictureStore(const PictureStore&) = delete;
    PictureStore& operator=(const PictureStore&) = delete;

    // The decoded picture of these encoded bytes (PNG or JPEG, decoded to RGBA), made once
    // per distinct bytes, srgb flag and mipmap choice; `name` names it in errors.
    Result<std::shared_ptr<const DecodedPicture>> decode(std::span<const uint8_t> encoded, const std::string& name,
                                                         bool srgb, bool mipmaps);

    const PictureBudget& budget() const { return budget_; }
    uint64_t pixelsCharged() const;  // level-0 pixels of the pictures decoded or decoding
    uint64_t bytesHeld() const;      // every level of every picture decoded
    size_t decodes() const;          // decodes started (one per distinct picture)
    // CPU seconds spent on this side of the decoders (checksums and mip levels), summed over
    // the threads that spent them.
    double ownSeconds() const { return static_cast<double>(ownNanos_.load()) / 1e9; }

private:
    using Key = std::tuple<uint64_t, uint32_t, uint32_t, bool, bool>;  // size, CRC, Adler, srgb, mipmaps
    struct Slot {
        bool ready = false;
        std::shared_ptr<const DecodedPicture> picture;
        std::string error;
    };
    const PictureBudget budget_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::map<Key, std::shared_ptr<Slot>> slots_;
    uint64_t charged_ = 0;
    uint64_t held_ = 0;
    size_t decodes_ = 0;
    std::atomic<int64_t> ownNanos_{0};
};

struct ModelPictures {
    std::vector<std::shared_ptr<const DecodedPicture>> colour;
    std::vector<std::shared_ptr<const DecodedPicture>> data;

    const std::shared_ptr<const DecodedPicture>& find(int index, bool srgb) const;
};

}  // namespace velmo
