/*
 * Passes a changing picture from the thread that produces it to the one that draws it.
 * StreamingTexture::update stores a tightly packed copy and raises a revision number under a
 * mutex; updateStreaming asks readIfNewer for pixels newer than the caller's own seen counter and
 * copies them into the GPU texture that makeStreamingStorage made. Pictures that arrive between
 * two reads replace one another, so only the newest is uploaded.
 */
#include "platform/render/streaming_texture.h"

#include <cstring>
#include <string>

#include "platform/render/gpu_resources.h"

namespace velmo {

namespace {
// The largest side a streaming picture may have (a 4K camera frame fits).
constexpr int kMaxSide = 8192;
}  // namespace

Result<std::shared_ptr<StreamingTexture>> StreamingTexture::make(int width, int height, Format format, bool srgb) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        return fail("streaming texture size ", std::to_string(width), "x", std::to_string(height), " is not 1..",
                    std::to_string(kMaxSide), " a side");
    }
    return std::make_shared<StreamingTexture>(Key{}, width, height, format, srgb);
}

StreamingTexture::StreamingTexture(Key, int width, int height, Format format, bool srgb)
    : width_(width), height_(height), format_(format), srgb_(srgb) {}

Status StreamingTexture::update(std::span<const uint8_t> pixels, size_t rowBytes) {
    const size_t row = static_cast<size_t>(width_) * static_cast<size_t>(channels());
    if (rowBytes == 0) rowBytes = row;
    if (rowBytes < row) return fail("streaming texture rows of ", std::to_string(rowBytes), " bytes are shorter than ", std::to_string(row));
    // The last row needs no padding after it: three rows of 16 bytes, 20 apart, need 20 * 2 + 16 =
    // 56. The subtraction relies on make having refused a height of 0.
    const size_t needed = rowBytes * static_cast<size_t>(height_ - 1) + row;
    if (pixels.size() < needed) {
        return fail("streaming texture update of ", std::to_string(pixels.size()), " bytes, ", std::to_string(needed),
                    " needed for ", std::to_string(width_), "x", std::to_string(height_));
    }
    // The checks above read only const members and so need no lock; a refused picture leaves the
    // old one and its revision as they were.
    std::lock_guard lock(mutex_);
    pixels_.resize(row * static_cast<size_t>(height_));
    if (rowBytes == row) {
        std::memcpy(pixels_.data(), pixels.data(), pixels_.size());
    } else {
        for (int y = 0; y < height_; ++y) {
            std::memcpy(pixels_.data() + row * static_cast<size_t>(y), pixels.data() + rowBytes * static_cast<size_t>(y), row);
        }
    }
    // Raised under the same lock as the copy, so no reader sees the new number with old or partial
    // pixels.
    ++revision_;
    return {};
}

uint64_t StreamingTexture::revision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

bool StreamingTexture::readIfNewer(uint64_t& seen, const std::function<void(std::span<const uint8_t>)>& read) const {
    // The lock is held while read runs: update waits for it, and read must not call this texture's
    // locking methods, as std::mutex is not recursive. The span is good only during the call.
    std::lock_guard lock(mutex_);
    if (revision_ == seen || pixels_.empty()) return false;
    read(pixels_);
    seen = revision_;
    return true;
}

namespace render {

GpuTexture makeStreamingStorage(const StreamingTexture& texture) {
    GpuTexture gpu;
    gpu.texture = gl::Texture::make();
    gpu.width = texture.width();
    gpu.height = texture.height();
    glActiveTexture(GL_TEXTURE0 + 15);
    glBindTexture(GL_TEXTURE_2D, gpu.texture.get());
    // Single-channel pictures stay linear: srgb has no effect on r8.
    GLenum internal = GL_R8;
    if (texture.format() == StreamingTexture::Format::rgba8) internal = texture.srgb() ? GL_SRGB8_ALPHA8 : GL_RGBA8;
    if (texture.format() == StreamingTexture::Format::rgb8) internal = texture.srgb() ? GL_SRGB8 : GL_RGB8;
    // One level, made once: each update replaces its pixels, never the texture.
    glTexStorage2D(GL_TEXTURE_2D, 1, internal, gpu.width, gpu.height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Black until the first picture arrives.
    const size_t bytes = static_cast<size_t>(gpu.width) * static_cast<size_t>(gpu.height) * static_cast<size_t>(texture.channels());
    const std::vector<uint8_t> black(bytes, 0);
    // Rows are packed without padding; the default alignment of 4 would expect a 9-byte row of
    // three rgb8 pixels to take 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum format = texture.channels() == 4 ? GL_RGBA : texture.channels() == 3 ? GL_RGB : GL_RED;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, gpu.width, gpu.height, format, GL_UNSIGNED_BYTE, black.data());
    gpu.ok = true;
    return gpu;
}

// gpu has to come from makeStreamingStorage for the same texture, so that size and format agree.
void updateStreaming(const StreamingTexture& texture, const GpuTexture& gpu, uint64_t& seen) {
    const GLenum format = texture.channels() == 4 ? GL_RGBA : texture.channels() == 3 ? GL_RGB : GL_RED;
    texture.readIfNewer(seen, [&](std::span<const uint8_t> pixels) {
        glActiveTexture(GL_TEXTURE0 + 15);
        glBindTexture(GL_TEXTURE_2D, gpu.texture.get());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, gpu.width, gpu.height, format, GL_UNSIGNED_BYTE, pixels.data());
    });
}

}  // namespace render
}  // namespace velmo
