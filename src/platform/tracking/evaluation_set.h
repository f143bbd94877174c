// Evaluation views: how the recognizer is measured, on synthetic frames with ground truth
// (synthetic_source.h) under one camera condition at a time or all of them combined, each at
// three levels (mild, middle, extreme).
//
// Every view shows one target picture somewhere in a 640x480-like frame: by default 45-75 %
// of the frame's height (or width, whichever binds first), turned by any angle, tilted up to
// 20 degrees in a random direction, with light sensor noise, placed anywhere the whole target
// fits (centred on an axis where it cannot). A condition replaces or adds one of these:
//
//   condition   mild      middle    extreme
//   size        100 %     40 %      25 %     of the frame's height (or width)
//   blur        1         2         3        Gaussian sigma, pixels
//   motion      3         6         9        straight streak, pixels, any direction
//   dark        70 %      50 %      30 %     exposure
//   bright      120 %     135 %     150 %    exposure (bright parts clip)
//   jpeg        80        60        40       JPEG quality
//   noise       4         8         12       sensor noise sigma, grey levels
//   tilt        20        40        60       degrees, random direction
//   combined    every condition above at the same level (dark or bright at random)
//
// The "middle" level is the moderate one the recognizer's headline figure is quoted at.
//
// Pictures come from a list file that splits them into a tuning set and a check set that
// tuning never touches:
//   # comment
//   tuning target pictures/aero1.jpg
//   check background check/backgrounds/stuff.jpg
// (paths relative to the list's folder).
//
// Thread safety: pure functions and values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/result.h"
#include "platform/tracking/synthetic_source.h"

namespace velmo::tracking {

enum class Condition { size, blur, motion, dark, bright, jpeg, noise, tilt, combined };
inline constexpr std::array<Condition, 9> allConditions{Condition::size,   Condition::blur,  Condition::motion,
                                                        Condition::dark,   Condition::bright, Condition::jpeg,
                                                        Condition::noise,  Condition::tilt,  Condition::combined};
inline constexpr int levelCount = 3;
inline constexpr int middleLevel = 1;

const char* conditionName(Condition condition);
// The level's setting in words, e.g. "sigma 2 px".
std::string levelLabel(Condition condition, int level);

// One view of a target of `targetSize` in a frame of `frameSize` (level clamped to 0..2).
SyntheticScene evaluationScene(Condition condition, int level, cv::Size targetSize, cv::Size frameSize, cv::RNG& rng);

// A short hand-held sequence starting from such a view: the target drifts by a few pixels a
// frame and turns slowly; the condition holds throughout.
std::function<SyntheticScene(int)> evaluationSequence(Condition condition, int level, cv::Size targetSize, cv::Size frameSize,
                                                      uint64_t seed);

struct EvaluationSet {
    std::vector<std::string> targets;      // full paths
    std::vector<std::string> backgrounds;
};
struct EvaluationSets {
    EvaluationSet tuning, check;
};
// Fails on an unreadable list, an unknown line, or a set without targets or backgrounds.
Result<EvaluationSets> readEvaluationSets(const std::string& listPath);

}  // namespace velmo::tracking
