// Target data files (.etd): the tracker's own binary format for a compiled image target, so
// a picture is described once (by velmo-targetc or at package build) and loads without
// feature detection. This module is the only writer and reader of the format.
//
// Layout, all integers and floats little-endian, floats IEEE-754 binary32:
//
//   offset size  field
//   0      4     magic "VETD"
//   4      2     version: 2 (1 is read too: it ends after the preview)
//   6      2     reserved, 0
//   8      4     total file size in bytes (header included)
//   12     4     CRC-32 (ISO-HDLC, as zlib) of every byte from offset 16 to the end
//   16     2     name length N (0..255), then N bytes of UTF-8 name
//          4+4   picture width, height in pixels (1..8192 each)
//          4     physical width in metres (finite, > 0, <= 1000)
//          4     keypoint count K (8..65536)
//          2     descriptor length D in bytes (32)
//          K*24  keypoints: x, y, size, angle (float), response (float), octave (int32)
//          K*D   descriptors, row by row
//          2+2   preview width PW, height PH (0..128 each)
//          PW*PH preview pixels, grey, row by row
//          2+2   detail width DW, height DH (0..detailSide each, image_target.h)   [version 2]
//          DW*DH detail pixels, grey, row by row                                  [version 2]
//   nothing may follow.
//
// The reader checks magic, version, size and checksum before anything else and then every
// field against the bounds above; any violation is an Error whose message says which
// ("wrong magic", "unsupported version 7", ...). It never reads past the bytes given.
//
// Thread safety: pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/tracking/image_target.h"

namespace velmo::tracking {

inline constexpr uint16_t targetDataVersion = 2;
inline constexpr uint16_t oldestTargetDataVersion = 1;
inline constexpr char targetDataMagic[4] = {'V', 'E', 'T', 'D'};
inline constexpr int maxPreviewSide = 128;

std::vector<uint8_t> encodeTargetData(const ImageTarget& target);
Result<ImageTarget> decodeTargetData(std::span<const uint8_t> bytes);

// Whole-file helpers (atomic write through platform/files.h).
Status writeTargetDataFile(const std::string& path, const ImageTarget& target);
Result<ImageTarget> readTargetDataFile(const std::string& path);

}  // namespace velmo::tracking
