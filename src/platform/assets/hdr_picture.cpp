/*
 * Decodes an RGBE picture in one forward pass over its bytes. decodeRadianceHdr reads the text
 * part with nextLine, takes the two axes from the resolution line with readAxis, and then passes a
 * moving byte pointer to readScanline once per row. A row lands in a reused RGBE buffer first;
 * rgbeToFloat then writes it to its final place, which is where mirrored orders are put right. The
 * order of steps matters: the position nextLine leaves after the resolution line is where the
 * pixel bytes begin, and the size checks come before the allocations that depend on them.
 */
#include "platform/assets/hdr_picture.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace velmo {
namespace {

constexpr size_t kPixelBytes = 4;

std::string sizeText(uint64_t width, uint64_t height) { return std::to_string(width) + "x" + std::to_string(height); }

void rgbeToFloat(const uint8_t* rgbe, float* out) {
    if (rgbe[3] == 0) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    // With exponent byte 129 the scale is 2^-7, so a mantissa of 128 gives 128.5 / 128 =
    // 1.00390625. The largest input, 255 with exponent 255, gives 255.5 * 2^119, about 1.7e38,
    // which still fits a float.
    const float scale = std::ldexp(1.0f, static_cast<int>(rgbe[3]) - (128 + 8));
    out[0] = (static_cast<float>(rgbe[0]) + 0.5f) * scale;
    out[1] = (static_cast<float>(rgbe[1]) + 0.5f) * scale;
    out[2] = (static_cast<float>(rgbe[2]) + 0.5f) * scale;
}

// Reads the next line (without its LF, and without a CR before it); false at the end of
// the bytes before a LF.
bool nextLine(std::string_view text, size_t& pos, std::string_view& line) {
    const size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return false;
    line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Moves past the LF, so after the resolution line pos is the offset of the first pixel byte.
    // On failure pos and line keep their old values.
    pos = end + 1;
    return true;
}

// One axis of the resolution line: "-Y 512" and the like.
struct Axis {
    char sign = 0, name = 0;
    uint64_t size = 0;
};

// Consumes one axis from the front of rest, so two calls in a row read both axes and the caller
// can tell from what remains whether anything trails them. After a failure rest may be partly
// consumed.
bool readAxis(std::string_view& rest, Axis& axis) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.size() < 2 || (rest[0] != '-' && rest[0] != '+') || (rest[1] != 'X' && rest[1] != 'Y')) return false;
    axis.sign = rest[0];
    axis.name = rest[1];
    rest.remove_prefix(2);
    if (rest.empty() || rest.front() != ' ') return false;
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    size_t digits = 0;
    axis.size = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        if (digits == 9) return false;  // far beyond any size limit; also keeps the number exact
        axis.size = axis.size * 10 + static_cast<uint64_t>(rest[digits] - '0');
        ++digits;
    }
    rest.remove_prefix(digits);
    return digits > 0;
}

// What is wrong with a scanline: nothing, too few bytes, or corrupt (and how).
struct ScanlineProblem {
    bool truncated = false;
    // Points at a string literal, so nothing owns or frees it.
    const char* corrupt = nullptr;
    // True means failure, so the caller's if body is the error path.
    explicit operator bool() const { return truncated || corrupt != nullptr; }
};
constexpr ScanlineProblem kTruncated{true, nullptr};
constexpr ScanlineProblem corruption(const char* what) { return {false, what}; }

// Decodes one scanline of `width` pixels into `row` (RGBE bytes).
ScanlineProblem readScanline(const uint8_t*& p, const uint8_t* stop, size_t width, uint8_t* row) {
    // Guarantees that p[0] to p[3] can be read for the test of the row's form below.
    if (stop - p < 4) return kTruncated;
    // The width has to fit 15 bits, so the top bit of the third byte must be clear. At these
    // widths a row that opens with 2, 2 and a byte below 128 is taken as run-length encoded, never
    // as flat pixels.
    const bool runLength = width >= 8 && width <= 32767 && p[0] == 2 && p[1] == 2 && (p[2] & 0x80) == 0;
    if (runLength) {
        // The width is stored high byte first: 2, 2, 4, 0 means 4 * 256 + 0 = 1024 pixels.
        if ((static_cast<size_t>(p[2]) << 8 | p[3]) != width) return corruption("the row's width disagrees with the picture's");
        p += 4;
        // The row holds all its red bytes, then all green, blue and exponent bytes, so each pass
        // fills every fourth byte of the buffer.
        for (size_t c = 0; c < kPixelBytes; ++c) {
            size_t x = 0;
            while (x < width) {
                if (p >= stop) return kTruncated;
                size_t count = *p++;
                // A count byte of 131 means the next byte three times; a count byte of 3 means
                // three separate bytes follow. 128 itself still belongs to the second kind.
                if (count > 128) {
                    count -= 128;
                    if (x + count > width) return corruption("a run past the end of the row");
                    if (p >= stop) return kTruncated;
                    const uint8_t value = *p++;
                    for (size_t i = 0; i < count; ++i) row[(x++) * kPixelBytes + c] = value;
                } else {
                    if (count == 0 || x + count > width) return corruption("a run past the end of the row");
                    if (static_cast<size_t>(stop - p) < count) return kTruncated;
                    for (size_t i = 0; i < count; ++i) row[(x++) * kPixelBytes + c] = *p++;
                }
            }
        }
        return {};
    }
    // Flat pixels, where 1, 1, 1, n repeats the pixel before it (the old run-length form).
    size_t x = 0;
    int shift = 0;
    while (x < width) {
        if (static_cast<size_t>(stop - p) < kPixelBytes) return kTruncated;
        const uint8_t* pixel = p;
        p += kPixelBytes;
        if (pixel[0] == 1 && pixel[1] == 1 && pixel[2] == 1) {
            if (x == 0) return corruption("a repeat before the row's first pixel");
            // The shifts that can be used are 0, 8, 16 and 24; a fifth repeat pixel in succession
            // is refused, which keeps the shifted count within 32 bits.
            if (shift > 24) return corruption("a run past the end of the row");
            // The pixels 1, 1, 1, 44 and then 1, 1, 1, 1 repeat 44 and then 1 * 256 times, 300 in
            // all.
            const size_t count = static_cast<size_t>(pixel[3]) << shift;
            if (count > width - x) return corruption("a run past the end of the row");
            // Each copy reads the pixel written just before it, so the value travels along the
            // row; x is at least 1 here because of the check above.
            for (size_t i = 0; i < count; ++i, ++x) std::memcpy(row + x * kPixelBytes, row + (x - 1) * kPixelBytes, kPixelBytes);
            shift += 8;
        } else {
            std::memcpy(row + x * kPixelBytes, pixel, kPixelBytes);
            ++x;
            shift = 0;
        }
    }
    return {};
}

}  // namespace

bool isRadianceHdr(std::span<const uint8_t> bytes) { return bytes.size() >= 2 && bytes[0] == '#' && bytes[1] == '?'; }

Result<HdrImage> decodeRadianceHdr(std::span<const uint8_t> bytes, const std::string& name, const PictureLimits& limits) {
    const std::string who = name.empty() ? std::string("picture") : name;
    if (bytes.empty()) return fail(who, ": empty file (0 bytes), not a picture");
    if (!isRadianceHdr(bytes)) return fail(who, ": not a Radiance HDR picture (no \"#?\" signature)");
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t pos = 0;
    std::string_view line;
    while (true) {
        if (!nextLine(text, pos, line)) return fail(who, ": truncated HDR header (no empty line ends it)");
        if (line.empty()) break;
        if (line.starts_with("FORMAT=") && line != "FORMAT=32-bit_rle_rgbe") {
            return fail(who, ": unsupported HDR format ", std::string(line.substr(7)), " (only 32-bit_rle_rgbe)");
        }
    }
    if (!nextLine(text, pos, line)) return fail(who, ": truncated HDR resolution line");
    std::string_view rest = line;
    Axis rows, columns;
    // The last test refuses a line that names the same axis twice, such as "-Y 4 +Y 4". Once
    // rows.name is known to be Y, columns.name must therefore be X.
    if (!readAxis(rest, rows) || !readAxis(rest, columns) || !rest.empty() || rows.name == columns.name) {
        return fail(who, ": unreadable HDR resolution line \"", std::string(line.substr(0, 64)), "\"");
    }
    if (rows.name != 'Y') {
        return fail(who, ": unsupported HDR orientation \"", std::string(line), "\" (column-major; rows must run along X)");
    }
    const uint64_t w = columns.size, h = rows.size;
    if (w == 0 || h == 0) return fail(who, ": picture size ", sizeText(w, h), " is empty");
    // readAxis accepts at most nine digits, so the product stays below 10^18 and cannot overflow
    // 64 bits.
    if (w > limits.maxSide || h > limits.maxSide || w * h > limits.maxPixels) {
        return fail(who, ": picture too large: ", sizeText(w, h), " declared, the limit is ", std::to_string(limits.maxSide),
                    " per side and ", std::to_string(limits.maxPixels), " pixels");
    }
    const auto width = static_cast<size_t>(w), height = static_cast<size_t>(h);
    // Every row needs at least four bytes: refuse a short file before allocating for it.
    const uint8_t* p = bytes.data() + pos;
    const uint8_t* const stop = bytes.data() + bytes.size();
    if (static_cast<size_t>(stop - p) < 4 * height) {
        return fail(who, ": truncated HDR data (", std::to_string(stop - p), " bytes for ", std::to_string(height), " rows)");
    }
    HdrImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.rgb.resize(width * height * 3);
    // One buffer serves all rows: readScanline succeeds only after filling the full width, so no
    // pixel of an earlier row shows through.
    std::vector<uint8_t> row(width * kPixelBytes);
    for (size_t y = 0; y < height; ++y) {
        if (const ScanlineProblem problem = readScanline(p, stop, width, row.data())) {
            const std::string where = "row " + std::to_string(y) + " of " + std::to_string(height);
            if (problem.truncated) return fail(who, ": truncated HDR data (", where, ")");
            return fail(who, ": corrupt HDR data (", where, "): ", problem.corrupt);
        }
        // With "+Y 4" the first stored row goes to output row 4 - 1 - 0 = 3 and the last to row 0.
        const size_t outRow = rows.sign == '-' ? y : height - 1 - y;
        float* out = image.rgb.data() + outRow * width * 3;
        for (size_t x = 0; x < width; ++x) {
            const size_t outColumn = columns.sign == '+' ? x : width - 1 - x;
            rgbeToFloat(&row[x * kPixelBytes], out + outColumn * 3);
        }
    }
    return image;
}

}  // namespace velmo
