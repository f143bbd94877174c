// Radiance HDR pictures (.hdr, also called RGBE or .pic): the reader that turns such bytes
// into linear RGB floats, for skies and their light.
//
// The format: a text header that starts with "#?" (a program name may follow), lines of
// VARIABLE=value up to an empty line, then a resolution line, then the scanlines. Each
// pixel is four bytes, red, green and blue mantissas sharing one exponent byte: the value
// of a channel is (mantissa + 0.5) * 2^(exponent - 136), or 0 when the exponent is 0.
// Scanlines come in three forms, all read: flat (four bytes a pixel), run-length encoded
// per channel (the usual form for widths 8..32767: a row starts with 2, 2 and its width in
// two bytes), and the old run-length form (a pixel 1, 1, 1, n repeats the pixel before it
// n times, n shifted up 8 bits for each such pixel in a row).
//
// Header: FORMAT must be 32-bit_rle_rgbe when present (XYZE pictures are refused); other
// variables (EXPOSURE, PRIMARIES, GAMMA, ...) are ignored, as common HDR tools do: the
// values come out as stored. Lines may end with CR LF. Resolution: "-Y H +X W" is the
// standard top-down, left-to-right order; "+Y H" (rows stored bottom-up) and "-X W" (right
// to left) are put into that order too; column-major pictures ("+X W -Y H", ...) are refused.
//
// The result's rows are top-down and tightly packed, width * 3 floats a row, every value
// finite and not negative.
//
// Failure: like decodePicture (picture.h), every error starts with the picture's name and
// says what is wrong: not an HDR picture, a truncated header or data (with the row), an
// unsupported format or orientation, a picture too large (with its declared size, checked
// against the caller's PictureLimits before any pixel memory is allocated), corrupt data
// (a run past the end of its row, a row whose width disagrees with the picture's).
//
// Thread safety: pure functions, any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/assets/picture.h"
#include "platform/result.h"

namespace velmo {

struct HdrImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgb;  // linear RGB, rows top-down
};

// True when the bytes start with the Radiance signature "#?" (cheap; decides which decoder
// a file goes to).
bool isRadianceHdr(std::span<const uint8_t> bytes);

// `name` is only used in error messages.
Result<HdrImage> decodeRadianceHdr(std::span<const uint8_t> bytes, const std::string& name,
                                   const PictureLimits& limits = {});

}  // namespace velmo
