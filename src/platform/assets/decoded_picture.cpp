/*
 * Turns encoded images into shared mip chains and remembers the outcome for each key. The store
 * hashes the bytes, claims a slot and charges its pixels under the mutex, then decodes and builds
 * the levels with the mutex released, and takes it again to publish the result. Each level is
 * halved from the one above, by a fast path when both sides are even and by weighted taps
 * otherwise, with two lookup tables carrying sRGB colour through linear light. Slots and totals
 * are shared between threads, and later callers for the same key wait on the slot's ready flag.
 */
#include "platform/assets/decoded_picture.h"

#include <libdeflate.h>

#include <array>
#include <cmath>

#include "platform/clock.h"
#include "platform/crc32.h"

namespace velmo {
namespace {

// sRGB <-> linear light for the colour channels of a level: 16-bit linear values, and back
// from the sum of four of them (a 2 x 2 average) by its top 12 bits.
const std::array<uint16_t, 256>& srgbToLinear() {
    // A function-local static is built once even when several threads halve their first pictures
    // at the same time; afterwards it is only read.
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            t[static_cast<size_t>(i)] = static_cast<uint16_t>(std::lround(l * 65535));
        }
        return t;
    }();
    return table;
}

// Highest index of the table back to sRGB, which therefore has 4096 entries, one for each 12-bit
// value.
constexpr int kLinearSteps = 4095;

const std::array<uint8_t, kLinearSteps + 1>& linearToSrgb() {
    static const std::array<uint8_t, kLinearSteps + 1> table = [] {
        std::array<uint8_t, kLinearSteps + 1> t{};
        for (int i = 0; i <= kLinearSteps; ++i) {
            const double l = static_cast<double>(i) / kLinearSteps;
            const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            t[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
        }
        return t;
    }();
    return table;
}

// The sRGB value of the mean of four 16-bit linear values (their sum, 18 bits).
inline uint8_t srgbOfSum(const std::array<uint8_t, kLinearSteps + 1>& toSrgb, uint32_t sum) {
    // Adding 32 rounds the shift by 6 to nearest. Four full values sum to 262140, which rounds to
    // index 4096, one past the table, hence the cap. Two white and two black pixels sum to 131070,
    // giving index 2048 and sRGB 188, where a plain average of the stored bytes would give 128.
    return toSrgb[(sum + 32) >> 6 > kLinearSteps ? kLinearSteps : (sum + 32) >> 6];
}

// The source pixels (and their weights) one destination pixel of an axis covers: two for an
// even source, and for an odd one three, weighted so that every source pixel counts the same.
struct Taps {
    // The defaults are the even case: two taps of equal weight, with the third weight unused.
    int first = 0, count = 2;
    float weights[3] = {0.5f, 0.5f, 0.0f};
};

Taps tapsFor(int dst, int dstSize, int srcSize) {
    Taps taps;
    // A side of one pixel cannot shrink further, so its single pixel is taken whole while the
    // other side is still halved.
    if (srcSize == 1) {
        taps.count = 1;
        taps.weights[0] = 1.0f;
        return taps;
    }
    if (srcSize % 2 == 0) {
        taps.first = 2 * dst;
        return taps;
    }
    // Odd: destination pixel x spans source [x * s, (x + 1) * s) with s = src / dst > 2.
    const float n = static_cast<float>(dstSize);
    // An odd srcSize is 2 * dstSize + 1, so the last destination pixel's third tap lands exactly
    // on the last source pixel. For 5 to 2, pixel 0 reads sources 0 to 2 with weights 2/5, 2/5,
    // 1/5 and pixel 1 reads 2 to 4 with 1/5, 2/5, 2/5. Source 2 is shared, and each source pixel
    // contributes 2/5 in total.
    taps.first = 2 * dst;
    taps.count = 3;
    const float total = 2 * n + 1;
    taps.weights[0] = (n - static_cast<float>(dst)) / total;
    taps.weights[1] = n / total;
    taps.weights[2] = (static_cast<float>(dst) + 1) / total;
    return taps;
}

// The even case row by row, with the channel counts known to the compiler.
template <int Channels, int Colour>
void halveEven(const uint8_t* src, int sw, uint8_t* dst, int dw, int dh, const std::array<uint16_t, 256>& toLinear,
               const std::array<uint8_t, kLinearSteps + 1>& toSrgb) {
    const size_t rowBytes = static_cast<size_t>(sw) * Channels;
    for (int y = 0; y < dh; ++y) {
        const uint8_t* top = src + 2 * static_cast<size_t>(y) * rowBytes;
        const uint8_t* bottom = top + rowBytes;
        uint8_t* out = dst + static_cast<size_t>(y) * static_cast<size_t>(dw) * Channels;
        for (int x = 0; x < dw; ++x, top += 2 * Channels, bottom += 2 * Channels, out += Channels) {
            for (int k = 0; k < Colour; ++k) {
                out[k] = srgbOfSum(toSrgb, uint32_t{toLinear[top[k]]} + toLinear[top[k + Channels]] + toLinear[bottom[k]] +
                                               toLinear[bottom[k + Channels]]);
            }
            // Alpha and data channels are averaged as stored; adding 2 before the shift rounds to
            // nearest, so a sum of 6 gives 2.
            for (int k = Colour; k < Channels; ++k) {
                out[k] = static_cast<uint8_t>((top[k] + top[k + Channels] + bottom[k] + bottom[k + Channels] + 2) >> 2);
            }
        }
    }
}

// One level from the one above it.
std::vector<uint8_t> halve(const std::vector<uint8_t>& src, int sw, int sh, int channels, bool srgb) {
    const int dw = std::max(1, sw / 2), dh = std::max(1, sh / 2);
    std::vector<uint8_t> dst(static_cast<size_t>(dw) * static_cast<size_t>(dh) * static_cast<size_t>(channels));
    // A one-channel picture is averaged as stored even when srgb is set, and a fourth channel is
    // never converted.
    const int colour = srgb && channels >= 3 ? 3 : 0;  // channels converted to linear light first
    const auto& toLinear = srgbToLinear();
    const auto& toSrgb = linearToSrgb();
    const auto at = [&](int x, int y) { return &src[(static_cast<size_t>(y) * sw + x) * channels]; };
    if (sw % 2 == 0 && sh % 2 == 0) {
        // The common case: each output pixel is the mean of a 2 x 2 block.
        if (channels == 4 && colour == 3) {
            halveEven<4, 3>(src.data(), sw, dst.data(), dw, dh, toLinear, toSrgb);
        } else if (channels == 4) {
            halveEven<4, 0>(src.data(), sw, dst.data(), dw, dh, toLinear, toSrgb);
        } else if (channels == 3 && colour == 3) {
            halveEven<3, 3>(src.data(), sw, dst.data(), dw, dh, toLinear, toSrgb);
        } else if (channels == 3) {
            halveEven<3, 0>(src.data(), sw, dst.data(), dw, dh, toLinear, toSrgb);
        } else {
            halveEven<1, 0>(src.data(), sw, dst.data(), dw, dh, toLinear, toSrgb);
        }
        return dst;
    }
    // At least one side is odd here, possibly 1. Each axis has its own taps, whose weights add up
    // to 1, so the products over both axes do too and sum is already a mean.
    for (int y = 0; y < dh; ++y) {
        const Taps ty = tapsFor(y, dh, sh);
        uint8_t* out = &dst[static_cast<size_t>(y) * dw * channels];
        for (int x = 0; x < dw; ++x, out += channels) {
            const Taps tx = tapsFor(x, dw, sw);
            for (int k = 0; k < channels; ++k) {
                float sum = 0.0f;
                for (int j = 0; j < ty.count; ++j) {
                    for (int i = 0; i < tx.count; ++i) {
                        const uint8_t v = at(tx.first + i, ty.first + j)[k];
                        sum += tx.weights[i] * ty.weights[j] * static_cast<float>(k < colour ? toLinear[v] : v);
                    }
                }
                // srgbOfSum expects the sum of four values, so the mean is scaled by 4. The clamp
                // keeps float rounding in the weights from pushing it out of range.
                out[k] = k < colour ? srgbOfSum(toSrgb, static_cast<uint32_t>(std::clamp(sum, 0.0f, 65535.0f) * 4.0f))
                                    : static_cast<uint8_t>(std::lround(std::clamp(sum, 0.0f, 255.0f)));
            }
        }
    }
    return dst;
}

}  // namespace

uint64_t DecodedPicture::bytes() const {
    uint64_t total = 0;
    for (const auto& level : levels) total += level.size();
    return total;
}

// Halves the longer side, rounding down, until it reaches 1: 5 x 3 has three levels, 5 x 3, 2 x 1
// and 1 x 1.
int mipLevelCount(int width, int height) {
    int levels = 1;
    for (int side = std::max(width, height); side > 1; side /= 2) ++levels;
    return levels;
}

DecodedPicture makeDecodedPicture(PixelImage image, std::string name, bool srgb, bool mipmaps) {
    DecodedPicture picture;
    picture.name = std::move(name);
    picture.width = image.width;
    picture.height = image.height;
    picture.channels = image.channels;
    picture.srgb = srgb;
    picture.levels.push_back(std::move(image.pixels));
    if (!mipmaps) return picture;
    const int count = mipLevelCount(picture.width, picture.height);
    picture.levels.reserve(static_cast<size_t>(count));
    // Level 0 must be in place first, as each level reads the one before it. Shifting the full
    // size by the level gives the same sizes as halve's repeated division, so the dimensions
    // passed match the stored pixels.
    for (int level = 1; level < count; ++level) {
        const auto above = static_cast<size_t>(level - 1);
        picture.levels.push_back(
            halve(picture.levels[above], picture.levelWidth(above), picture.levelHeight(above), picture.channels, srgb));
    }
    return picture;
}

Result<std::shared_ptr<const DecodedPicture>> PictureStore::decode(std::span<const uint8_t> encoded, const std::string& name,
                                                                   bool srgb, bool mipmaps) {
    const int64_t hashing = threadCpuNanos();
    // The flags are part of the key, so the same bytes asked for both as sRGB and as linear are
    // decoded and charged twice. Hashing happens before the mutex is taken, so it does not hold up
    // other threads.
    const Key key{encoded.size(), crc32(encoded),
                  static_cast<uint32_t>(libdeflate_adler32(1, encoded.data(), encoded.size())), srgb, mipmaps};
    ownNanos_.fetch_add(threadCpuNanos() - hashing, std::memory_order_relaxed);
    std::shared_ptr<Slot> slot;
    uint64_t charge = 0;
    {
        std::unique_lock lock(mutex_);
        if (auto it = slots_.find(key); it != slots_.end()) {
            slot = it->second;
            // Waiting releases the mutex, which lets the decoding thread publish. A failed slot
            // stays in the map, so later callers get the same error, carrying the first caller's
            // name, without another attempt.
            ready_.wait(lock, [&] { return slot->ready; });
            if (!slot->picture) return fail(slot->error);
            return slot->picture;
        }
        slot = std::make_shared<Slot>();
        // The slot goes in before the decode, so a second caller with this key finds it and waits
        // instead of decoding again.
        slots_.emplace(key, slot);
        Result<PictureInfo> info = inspectPicture(encoded);
        if (!info) {
            // No notify is needed on this path or the budget one: the mutex has been held since
            // the slot was inserted, so nobody can be waiting on it yet.
            slot->ready = true;
            slot->error = name + ": " + info.message();
            return fail(slot->error);
        }
        charge = uint64_t{info->width} * info->height;
        // Check and charge happen under one lock, so two threads cannot both claim the last of the
        // budget. Reaching the limit exactly is allowed: eight 4096 x 4096 pictures of 16777216
        // pixels fill the default 134217728.
        if (charged_ + charge > budget_.maxPixels) {
            slot->ready = true;
            slot->error = name + ": not decoded, its " + std::to_string(info->width) + "x" + std::to_string(info->height) +
                          " pixels would take the package's pictures past their budget of " + std::to_string(budget_.maxPixels) +
                          " pixels (" + std::to_string(charged_) + " decoded already)";
            return fail(slot->error);
        }
        charged_ += charge;
        ++decodes_;
    }
    // Decoded outside the lock: other pictures decode meanwhile on other threads.
    Result<PixelImage> pixels = decodePicture(encoded, name, 4);
    std::shared_ptr<const DecodedPicture> made;
    if (pixels) {
        const int64_t levels = threadCpuNanos();
        made = std::make_shared<const DecodedPicture>(makeDecodedPicture(std::move(pixels).value(), name, srgb, mipmaps));
        ownNanos_.fetch_add(threadCpuNanos() - levels, std::memory_order_relaxed);
    }
    {
        std::lock_guard lock(mutex_);
        // The flag and the result are set under one lock, so a woken waiter never sees ready
        // without its picture or error.
        slot->ready = true;
        if (made) {
            slot->picture = made;
            held_ += made->bytes();
        } else {
            slot->error = pixels.message();
            // A failed decode gives its pixels back to the budget, though it still counts in
            // decodes_.
            charged_ -= charge;
        }
    }
    // One condition variable serves all slots, so everyone is woken and each waiter rechecks its
    // own slot; waking just one could pick a thread waiting for another picture.
    ready_.notify_all();
    if (!made) return pixels.error();
    return made;
}

uint64_t PictureStore::pixelsCharged() const {
    std::lock_guard lock(mutex_);
    return charged_;
}

uint64_t PictureStore::bytesHeld() const {
    std::lock_guard lock(mutex_);
    return held_;
}

size_t PictureStore::decodes() const {
    std::lock_guard lock(mutex_);
    return decodes_;
}

const std::shared_ptr<const DecodedPicture>& ModelPictures::find(int index, bool srgb) const {
    // Gives the returned reference something lasting to point to when the index is out of range,
    // such as a negative one.
    static const std::shared_ptr<const DecodedPicture> none;
    const auto& list = srgb ? colour : data;
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return none;
    return list[static_cast<size_t>(index)];
}

}  // namespace velmo
