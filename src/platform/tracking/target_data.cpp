/*
 * Turns an image target into one checksummed block of bytes and back. The encoder appends the
 * fields in a fixed order and fills in the size and checksum last; the decoder verifies the header
 * and checksum, then reads the fields in the same order and tests their ranges. A change to the
 * layout must therefore be made on both sides, with a new version when older data is still to be
 * read. The file functions only add disk access around these two.
 */
#include "platform/tracking/target_data.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/crc32.h"
#include "platform/files.h"

namespace velmo::tracking {
namespace {

// Magic 4, version 2, reserved 2, size 4 and checksum 4 bytes. The checksum covers what follows
// the header, not the header itself.
constexpr size_t headerSize = 16;
// Five floats and the octave, 4 bytes each; it must match the fields the encoder writes per
// keypoint, because the decoder's length check relies on it.
constexpr size_t keypointRecordSize = 24;
constexpr uint32_t minKeypoints = 8;
// The encoder keeps the first this many keypoints; the decoder refuses a larger count, which also
// bounds what it allocates.
constexpr uint32_t maxKeypoints = 65536;
constexpr uint16_t descriptorBytes = 32;
constexpr size_t maxNameLength = 255;

// Appends values lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03
// 02 01. Floats are stored as their bit patterns, so they come back exactly. putU32At overwrites
// bytes that must already have been written.
class Writer {
public:
    void u16(uint16_t v) { for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i))); }
    void u32(uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i))); }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    void raw(const uint8_t* data, size_t n) { bytes.insert(bytes.end(), data, data + n); }
    void putU32At(size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i)); }
    std::vector<uint8_t> bytes;
};

// Bounds-checked cursor: every read says whether the bytes were there.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    // A failed read leaves both the cursor and the output untouched. The tests compare with what
    // is left instead of adding to the cursor, so a huge length cannot overflow them.
    bool u16(uint16_t& v) {
        if (left() < 2) return false;
        v = static_cast<uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
        at_ += 2;
        return true;
    }
    bool u32(uint32_t& v) {
        if (left() < 4) return false;
        v = 0;
        // Widened before the shift, since a byte would otherwise be promoted to a signed int and
        // shifting it by 24 could reach the sign bit.
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes_[at_ + i]) << (8 * i);
        at_ += 4;
        return true;
    }
    bool f32(float& v) {
        uint32_t u = 0;
        if (!u32(u)) return false;
        v = std::bit_cast<float>(u);
        return true;
    }
    bool raw(uint8_t* out, size_t n) {
        if (left() < n) return false;
        if (n > 0) std::memcpy(out, bytes_.data() + at_, n);
        at_ += n;
        return true;
    }
    size_t left() const { return bytes_.size() - at_; }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

Error truncated(const char* what) { return fail("target data is truncated (", what, ")"); }

}  // namespace

// Expects a descriptor row of 32 bytes for each keypoint written. It has no error result: a long
// name or keypoint list is cut, and an unsuitable preview or detail picture is left out.
std::vector<uint8_t> encodeTargetData(const ImageTarget& target) {
    Writer w;
    w.raw(reinterpret_cast<const uint8_t*>(targetDataMagic), 4);
    w.u16(targetDataVersion);
    w.u16(0);
    w.u32(0);  // size, filled below
    w.u32(0);  // checksum, filled below
    const std::string name = target.name.substr(0, maxNameLength);
    w.u16(static_cast<uint16_t>(name.size()));
    w.raw(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    w.u32(static_cast<uint32_t>(target.width));
    w.u32(static_cast<uint32_t>(target.height));
    w.f32(target.physicalWidth);
    const size_t count = std::min<size_t>(target.keypoints.size(), maxKeypoints);
    w.u32(static_cast<uint32_t>(count));
    w.u16(descriptorBytes);
    for (size_t i = 0; i < count; ++i) {
        const cv::KeyPoint& k = target.keypoints[i];
        w.f32(k.pt.x);
        w.f32(k.pt.y);
        w.f32(k.size);
        w.f32(k.angle);
        w.f32(k.response);
        // A negative octave survives the round trip: -1 is stored as 0xFFFFFFFF and cast back to
        // -1 by the decoder.
        w.u32(static_cast<uint32_t>(k.octave));
    }
    for (size_t i = 0; i < count; ++i) w.raw(target.descriptors.ptr<uint8_t>(static_cast<int>(i)), descriptorBytes);
    cv::Mat preview = target.preview;
    // An empty matrix writes the size 0x0 and no pixels, which the decoder takes as no preview.
    // Only the local copy of the matrix header is replaced, not the target's picture.
    if (preview.empty() || preview.type() != CV_8UC1 || preview.cols > maxPreviewSide || preview.rows > maxPreviewSide) {
        preview = cv::Mat();
    }
    w.u16(static_cast<uint16_t>(preview.cols));
    w.u16(static_cast<uint16_t>(preview.rows));
    // Written row by row because a matrix may have gaps between its rows.
    for (int y = 0; y < preview.rows; ++y) w.raw(preview.ptr<uint8_t>(y), static_cast<size_t>(preview.cols));
    cv::Mat detail = target.detail;
    if (detail.empty() || detail.type() != CV_8UC1 || detail.cols > detailSide || detail.rows > detailSide) detail = cv::Mat();
    w.u16(static_cast<uint16_t>(detail.cols));
    w.u16(static_cast<uint16_t>(detail.rows));
    for (int y = 0; y < detail.rows; ++y) w.raw(detail.ptr<uint8_t>(y), static_cast<size_t>(detail.cols));
    // Offsets 8 and 12 are the two placeholders. This has to come after the last field, as the
    // size counts the whole block, header included, and the checksum needs the finished body.
    w.putU32At(8, static_cast<uint32_t>(w.bytes.size()));
    w.putU32At(12, crc32(std::span<const uint8_t>(w.bytes).subspan(headerSize)));
    return std::move(w.bytes);
}

// The first failed check returns an error and no partial target. Field ranges are tested even
// after the checksum matches, since that shows only that the bytes are unchanged, not that their
// values make sense.
Result<ImageTarget> decodeTargetData(std::span<const uint8_t> bytes) {
    if (bytes.size() < headerSize) return fail("target data is truncated (", std::to_string(bytes.size()), " bytes, the header alone is 16)");
    if (std::memcmp(bytes.data(), targetDataMagic, 4) != 0) return fail("not a target data file (wrong magic)");
    Reader header(bytes.subspan(4, headerSize - 4));
    uint16_t version = 0, reserved = 0;
    uint32_t size = 0, checksum = 0;
    (void)header.u16(version);
    (void)header.u16(reserved);
    (void)header.u32(size);
    (void)header.u32(checksum);
    // Tested before size and checksum, so data of another version is reported as such and not as
    // corrupt.
    if (version < oldestTargetDataVersion || version > targetDataVersion) {
        return fail("unsupported target data version ", std::to_string(version), " (this build reads versions ",
                    std::to_string(oldestTargetDataVersion), " to ", std::to_string(targetDataVersion), ")");
    }
    if (size != bytes.size()) {
        return fail("target data size mismatch: the header says ", std::to_string(size), " bytes, the file has ",
                    std::to_string(bytes.size()));
    }
    const std::span<const uint8_t> body = bytes.subspan(headerSize);
    if (crc32(body) != checksum) return fail("target data checksum mismatch (the file is corrupt)");
    if (reserved != 0) return fail("target data has a non-zero reserved field");

    Reader r(body);
    ImageTarget target;
    uint16_t nameLength = 0;
    if (!r.u16(nameLength)) return truncated("name");
    if (nameLength > maxNameLength) return fail("target data name is too long (", std::to_string(nameLength), " bytes)");
    target.name.resize(nameLength);
    if (!r.raw(reinterpret_cast<uint8_t*>(target.name.data()), nameLength)) return truncated("name");
    uint32_t width = 0, height = 0;
    if (!r.u32(width) || !r.u32(height) || !r.f32(target.physicalWidth)) return truncated("picture size");
    if (width < 1 || height < 1 || width > maxTargetPictureSide || height > maxTargetPictureSide) {
        return fail("target data picture size ", std::to_string(width), "x", std::to_string(height), " is out of range");
    }
    target.width = static_cast<int>(width);
    target.height = static_cast<int>(height);
    // NaN makes both comparisons false and would pass them, hence the explicit finite test.
    if (!std::isfinite(target.physicalWidth) || target.physicalWidth <= 0.f || target.physicalWidth > 1000.f) {
        return fail("target data physical width is out of range");
    }
    uint32_t count = 0;
    uint16_t descriptorLength = 0;
    if (!r.u32(count) || !r.u16(descriptorLength)) return truncated("keypoint count");
    if (count < minKeypoints || count > maxKeypoints) return fail("target data keypoint count ", std::to_string(count), " is out of range");
    if (descriptorLength != descriptorBytes) {
        return fail("target data descriptor length ", std::to_string(descriptorLength), " is not 32");
    }
    // Tested before anything is allocated for the count: 100 keypoints need 100 * (24 + 32) = 5600
    // bytes. It also ensures that the keypoint and descriptor reads below cannot run short, so
    // their results are ignored.
    if (r.left() < static_cast<size_t>(count) * (keypointRecordSize + descriptorBytes)) return truncated("keypoints");
    target.keypoints.resize(count);
    const float slack = 2.f;  // keypoints sit inside the picture; allow for subpixel rounding
    for (cv::KeyPoint& k : target.keypoints) {
        uint32_t octave = 0;
        (void)(r.f32(k.pt.x) && r.f32(k.pt.y) && r.f32(k.size) && r.f32(k.angle) && r.f32(k.response) && r.u32(octave));
        k.octave = static_cast<int>(octave);
        if (!std::isfinite(k.pt.x) || !std::isfinite(k.pt.y) || !std::isfinite(k.size) || !std::isfinite(k.angle) ||
            !std::isfinite(k.response) || k.pt.x < -slack || k.pt.y < -slack || k.pt.x > static_cast<float>(width) + slack ||
            k.pt.y > static_cast<float>(height) + slack || k.size < 0.f) {
            return fail("target data holds a keypoint outside the picture");
        }
    }
    // A newly created matrix has no gaps between rows, so one read fills all of them.
    target.descriptors.create(static_cast<int>(count), descriptorBytes, CV_8U);
    (void)r.raw(target.descriptors.data, static_cast<size_t>(count) * descriptorBytes);
    uint16_t pw = 0, ph = 0;
    if (!r.u16(pw) || !r.u16(ph)) return truncated("preview size");
    // Both sides zero means no preview; a single zero side is malformed.
    if (pw > maxPreviewSide || ph > maxPreviewSide || (pw == 0) != (ph == 0)) return fail("target data preview size is out of range");
    if (pw > 0) {
        target.preview.create(ph, pw, CV_8UC1);
        if (!r.raw(target.preview.data, static_cast<size_t>(pw) * ph)) return truncated("preview");
    }
    // Version 1 data ends after the preview; its detail picture stays empty.
    if (version >= 2) {
        uint16_t dw = 0, dh = 0;
        if (!r.u16(dw) || !r.u16(dh)) return truncated("detail size");
        if (dw > detailSide || dh > detailSide || (dw == 0) != (dh == 0)) return fail("target data detail size is out of range");
        if (dw > 0) {
            target.detail.create(dh, dw, CV_8UC1);
            if (!r.raw(target.detail.data, static_cast<size_t>(dw) * dh)) return truncated("detail");
        }
    }
    // Leftover bytes mean that the fields were not laid out as read here, even though size and
    // checksum agreed.
    if (r.left() != 0) return fail("target data has ", std::to_string(r.left()), " unexpected bytes at its end");
    return target;
}

Status writeTargetDataFile(const std::string& path, const ImageTarget& target) {
    const std::vector<uint8_t> bytes = encodeTargetData(target);
    return writeAllAtomic(path, std::span<const uint8_t>(bytes));
}

Result<ImageTarget> readTargetDataFile(const std::string& path) {
    Result<std::vector<uint8_t>> bytes = readAll(path);
    if (!bytes) return bytes.error();
    Result<ImageTarget> target = decodeTargetData(*bytes);
    // The decoder sees only bytes, so the path is added to its message here.
    if (!target) return fail(path, ": ", target.message());
    return target;
}

}  // namespace velmo::tracking
