// StreamingTexture: a picture that changes in place, frame after frame: the device camera's
// picture behind the AR view (Camera::background), a video. Unlike Texture, which never
// changes once made, it keeps one GPU texture for its whole life: one level, no mipmaps,
// linear filtering, clamped at the edges; the renderer copies the newest pixels into it
// (glTexSubImage2D) once per frame, and only when they changed. 1 000 updates cost 1 000
// copies and no new GL object.
//
// Sources. Pixels from the CPU (update) are what there is now. A camera stream on Android
// will come as an external OES texture (a SurfaceTexture): such a source hands the renderer
// a GL texture name to sample through samplerExternalOES instead of pixels to copy, and the
// background program gets a variant for it. Source says which one a texture is; make()
// builds CPU ones.
//
// Rows are top-down, as everywhere in the engine. Colour: `srgb` pictures (a camera's) are
// decoded to linear light when sampled, like Texture's.
//
// Ownership: shared_ptr; the GPU copy lives as long as the last owner. Thread safety:
// update() may be called from any thread (a camera's callback); the renderer reads the
// newest complete picture under the same lock. Failures (bad sizes, pixels that do not match
// the size) are Results; nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/result.h"

namespace velmo {

class StreamingTexture {
public:
    enum class Format { rgba8, rgb8, r8 };
    enum class Source { cpuPixels, externalOes };

    static Result<std::shared_ptr<StreamingTexture>> make(int width, int height, Format format = Format::rgba8,
                                                          bool srgb = true);

    // Copies a new picture in: rows top-down, `rowBytes` apart (0: tightly packed). Fails when
    // `pixels` is too short for the size.
    Status update(std::span<const uint8_t> pixels, size_t rowBytes = 0);

    int width() const { return width_; }
    int height() const { return height_; }
    Format format() const { return format_; }
    int channels() const { return format_ == Format::rgba8 ? 4 : format_ == Format::rgb8 ? 3 : 1; }
    bool srgb() const { return srgb_; }
    Source source() const { return Source::cpuPixels; }
    // Counts the updates; 0 before the first (the texture shows black until then).
    uint64_t revision() const;

    // For the renderer: calls `read` with the newest pixels (tightly packed) when they are
    // newer than `seen`, and moves `seen` up to them. True when it called.
    bool readIfNewer(uint64_t& seen, const std::function<void(std::span<const uint8_t>)>& read) const;

    struct Key {};  // construction goes through make()
    StreamingTexture(Key, int width, int height, Format format, bool srgb);

private:
    const int width_, height_;
    const Format format_;
    const bool srgb_;
    mutable std::mutex mutex_;
    std::vector<uint8_t> pixels_;
    uint64_t revision_ = 0;
};

}  // namespace velmo
