// FrameTexture: the texture a camera frame is drawn from, replaced in content once per new
// frame. Made without mipmaps and sampled linearly with clamped edges, so a frame never
// pays for a mipmap chain it would throw away a frame later.
//
// Each update makes a fresh texture around the new pixels (the renderer uploads it the first
// time it is drawn and frees the previous one once nothing shows it): the texture layer has
// no texture that is updated in place yet. The sprite handed out is what a UiImage shows.
//
// Thread safety: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace velmo {

struct Sprite;

class FrameTexture {
public:
    // `rgba`: width * height * 4 bytes, rows top-down; taken over (the caller's vector is
    // left empty or with recycled storage).
    std::shared_ptr<const Sprite> update(std::vector<uint8_t>& rgba, int width, int height);
    const std::shared_ptr<const Sprite>& sprite() const { return sprite_; }

private:
    std::shared_ptr<const Sprite> sprite_;
};

}  // namespace velmo
