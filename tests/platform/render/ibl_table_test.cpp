// The split-sum table the renderer ships: at roughness 0 it is the Fresnel term worked out
// by hand (the lobe is a mirror: scale 1 - (1 - n.v)^5, bias (1 - n.v)^5); everywhere it is
// the integral it claims to be (a fresh integration agrees); no surface reflects more than
// it receives. With VELMO_UPDATE_REFERENCES=1 the test rewrites the shipped table
// (src/platform/render/ibl_split_sum_table.h) from 16384 samples a texel instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>

#include <glm/gtc/packing.hpp>

#include "platform/render/ibl.h"
#include "support/test_support.h"

namespace velmo::render {
namespace {

constexpr int kSize = ImageLighting::kBrdfSize;

void writeShippedTable() {
    const std::vector<uint16_t> table = computeSplitSumTable(16384);
    std::ostringstream out;
    out << "// The split-sum table of ibl.h: computeSplitSumTable(16384), written by\n"
           "// tests/platform/render/ibl_table_test.cpp with VELMO_UPDATE_REFERENCES=1. Do not edit.\n"
           "#pragma once\n\n#include <cstdint>\n\nnamespace velmo::render {\n\n"
           "inline constexpr uint16_t kSplitSumTable["
        << kSize << " * " << kSize << " * 2] = {\n";
    for (size_t i = 0; i < table.size(); ++i) {
        out << (i % 16 == 0 ? "    " : " ") << "0x" << std::hex << std::setw(4) << std::setfill('0') << table[i] << ","
            << (i % 16 == 15 ? "\n" : "");
    }
    out << "};\n\n}  // namespace velmo::render\n";
    const auto path = test::dataDir().parent_path().parent_path() / "src" / "platform" / "render" / "ibl_split_sum_table.h";
    std::ofstream(path) << out.str();
}

TEST(SplitSumTable, IsTheFresnelTermOnAMirrorAndTheIntegralEverywhere) {
    if (std::getenv("VELMO_UPDATE_REFERENCES") != nullptr) writeShippedTable();
    const std::span<const uint16_t> shipped = shippedSplitSumTable();
    ASSERT_EQ(shipped.size(), static_cast<size_t>(kSize * kSize * 2));
    auto at = [&](std::span<const uint16_t> table, int i, int j, int channel) {
        return glm::unpackHalf1x16(table[static_cast<size_t>((j * kSize + i) * 2 + channel)]);
    };
    for (int i = 1; i < kSize; ++i) {
        const float nv = static_cast<float>(i) / (kSize - 1);
        const float fresnel = std::pow(1.0f - nv, 5.0f);
        EXPECT_NEAR(at(shipped, i, 0, 0), 1.0f - fresnel, 2e-3f) << "mirror, n.v " << nv;
        EXPECT_NEAR(at(shipped, i, 0, 1), fresnel, 2e-3f) << "mirror, n.v " << nv;
    }
    const std::vector<uint16_t> fresh = computeSplitSumTable(2048);
    for (int j = 0; j < kSize; ++j) {
        for (int i = 0; i < kSize; ++i) {
            const float scale = at(shipped, i, j, 0), bias = at(shipped, i, j, 1);
            EXPECT_NEAR(scale, at(fresh, i, j, 0), 0.01f) << "scale at " << i << ", " << j;
            EXPECT_NEAR(bias, at(fresh, i, j, 1), 0.01f) << "bias at " << i << ", " << j;
            EXPECT_GE(bias, 0.0f);
            EXPECT_LE(scale + bias, 1.002f) << "a white metal reflects no more than it receives, at " << i << ", " << j;
        }
    }
}

}  // namespace
}  // namespace velmo::render
