/*
 * Finds the largest group of votes that agree on turn, scale and centre. Each usable vote is
 * entered in 16 bins, two per axis, so close votes on either side of a bin edge still share a bin.
 * Sorting the entries brings equal bins together, and one pass then finds the longest run, whose
 * vote indices are returned.
 */
#include "platform/tracking/pose_votes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace velmo::tracking {

std::vector<size_t> densestPoseCluster(const std::vector<PoseVote>& votes, cv::Size targetSize) {
    constexpr float scaleStep = 0.5f;  // log2 units
    constexpr float turnStep = static_cast<float>(CV_PI / 6);
    constexpr int turnBins = 12;
    const cv::Point2f centre(0.5f * static_cast<float>(targetSize.width), 0.5f * static_cast<float>(targetSize.height));
    const float longSide = static_cast<float>(std::max(targetSize.width, targetSize.height));
    auto key = [](int t, int s, int x, int y) {
        return (static_cast<uint64_t>(static_cast<uint8_t>(t)) << 48) | (static_cast<uint64_t>(static_cast<uint16_t>(s)) << 32) |
               (static_cast<uint64_t>(static_cast<uint16_t>(x)) << 16) | static_cast<uint64_t>(static_cast<uint16_t>(y));
    };
    // (bin, vote) pairs, sorted so that each bin is a run.
    std::vector<std::pair<uint64_t, uint32_t>> entries;
    entries.reserve(votes.size() * 16);
    for (size_t i = 0; i < votes.size(); ++i) {
        const PoseVote& v = votes[i];
        // Written as a negation so that a NaN scale is dropped too; log2 below needs a positive
        // one.
        if (!(v.scale > 0) || !std::isfinite(v.turn)) continue;
        const float c = std::cos(v.turn), s = std::sin(v.turn);
        const cv::Point2f d = centre - v.targetPoint;
        const cv::Point2f predicted = v.framePoint + v.scale * cv::Point2f(c * d.x - s * d.y, s * d.x + c * d.y);
        // The lower of the two nearest bins: a turn of 40 degrees gives 1.33 - 0.5 = 0.83, so bins
        // 0 and 1, centred on 15 and 45 degrees.
        const int t0 = static_cast<int>(std::floor(v.turn / turnStep - 0.5f));
        const int s0 = static_cast<int>(std::floor(std::log2(v.scale) / scaleStep - 0.5f));
        for (int sb = s0; sb <= s0 + 1; ++sb) {
            // The cell depends on the scale bin, not on the vote's own scale, so votes sharing a
            // bin measure position alike. For sb 0 and a long side of 640 it is 0.25 * 1.19 * 640,
            // about 190 pixels.
            const float cell = std::max(10.f, 0.25f * std::exp2(scaleStep * (static_cast<float>(sb) + 0.5f)) * longSide);
            const int x0 = static_cast<int>(std::floor(predicted.x / cell - 0.5f)), y0 = static_cast<int>(std::floor(predicted.y / cell - 0.5f));
            for (int t = t0; t <= t0 + 1; ++t)
                for (int y = y0; y <= y0 + 1; ++y)
                    for (int x = x0; x <= x0 + 1; ++x)
                        entries.emplace_back(key(((t % turnBins) + turnBins) % turnBins, sb, x, y), static_cast<uint32_t>(i));
        }
    }
    std::sort(entries.begin(), entries.end());
    size_t bestStart = 0, bestLength = 0;
    for (size_t start = 0; start < entries.size();) {
        size_t end = start;
        while (end < entries.size() && entries[end].first == entries[start].first) ++end;
        // On a tie the run with the lowest key stays.
        if (end - start > bestLength) {
            bestLength = end - start;
            bestStart = start;
        }
        start = end;
    }
    std::vector<size_t> cluster;
    cluster.reserve(bestLength);
    for (size_t e = bestStart; e < bestStart + bestLength; ++e) cluster.push_back(entries[e].second);
    return cluster;
}

}  // namespace velmo::tracking
