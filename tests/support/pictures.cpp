/*
 * Reads the whole file into memory before decoding, so a missing file reaches the decoder as zero
 * bytes and fails there.
 */
#include "support/pictures.h"

#include <gtest/gtest.h>

#include <utility>

#include "support/test_support.h"

namespace velmo::test {

PixelImage readPng(const std::string& path) {
    const std::vector<uint8_t> bytes = bytesOf(slurp(path));
    Result<PixelImage> image = decodePicture(bytes, path, 4);
    EXPECT_TRUE(image) << (image ? "" : image.message());
    return image ? std::move(image.value()) : PixelImage{};
}

}  // namespace velmo::test
