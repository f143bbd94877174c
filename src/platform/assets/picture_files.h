// Picture files: a PNG or JPEG file on disk read into pixels, and pixels written to a PNG or
// JPEG file. Reading goes through decodePicture (one decoder, one size cap). The file's
// first bytes are looked at before the rest is read: a declared size beyond the limits, or a
// file larger than any honest picture of its declared size (or, with no size among them,
// of the largest size allowed) is refused without reading further. Writing
// encodes first and then replaces the file atomically (temporary file, flush, rename), so a
// reader or a crash sees the old file or the new one, never a torn picture.
//
// Errors name the path and the problem ("cannot read /x/a.png: No such file or directory",
// "/x/a.png: truncated PNG data").
//
// Thread safety: no state; any thread (the file system's own races apply).
#pragma once

#include <string>

#include "platform/assets/picture.h"
#include "platform/result.h"

namespace velmo {

Result<PixelImage> readPictureFile(const std::string& path, int channels = 4, const PictureLimits& limits = {});

Status writePngFile(const std::string& path, const PixelImage& image);
Status writeJpegFile(const std::string& path, const PixelImage& image, int quality);

}  // namespace velmo
