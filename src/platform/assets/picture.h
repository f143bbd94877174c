// Picture: an encoded PNG or JPEG image as it came from a package or a glTF file, with its
// size read from the header. Decoding to pixels is the renderer's work; keeping the encoded
// bytes here means one decoder with one size cap serves every picture later.
//
// inspectPicture() reads only the header (PNG IHDR, JPEG SOFn) and refuses anything else,
// a truncated header, or a size outside 1..maxPictureSide per side.
//
// Thread safety: immutable values; pure functions, any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/assets/shared_bytes.h"
#include "platform/result.h"

namespace velmo {

enum class PictureFormat { png, jpeg };

inline constexpr uint32_t maxPictureSide = 16384;

struct PictureInfo {
    PictureFormat format = PictureFormat::png;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct Picture {
    std::string name;
    PictureInfo info;
    SharedBytes encoded;  // in place in a package's mapped file where the entry is stored
};

Result<PictureInfo> inspectPicture(std::span<const uint8_t> bytes);

}  // namespace velmo
