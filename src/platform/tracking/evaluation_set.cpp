/*
 * Turns a camera condition and a level into a random synthetic scene whose settings come from the
 * tables below, and reads the list of pictures to run such scenes on. The random choices come from
 * the caller's generator, or from a seed for a sequence, so the same starting state gives the same
 * view again. A sequence draws one starting scene and then moves its target as a function of the
 * frame number alone. Labels and scenes read the same tables, so a changed setting shows up in
 * both.
 */
#include "platform/tracking/evaluation_set.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/files.h"
#include "platform/tracking/geometry.h"

namespace velmo::tracking {
namespace {

struct Levels {
    double values[levelCount];
};

// The settings of each condition, mild to extreme (see the table in the header).
constexpr Levels sizeLevels{{1.0, 0.4, 0.25}};
constexpr Levels blurLevels{{1.0, 2.0, 3.0}};
constexpr Levels motionLevels{{3.0, 6.0, 9.0}};
constexpr Levels darkLevels{{0.7, 0.5, 0.3}};
constexpr Levels brightLevels{{1.2, 1.35, 1.5}};
constexpr Levels jpegLevels{{80, 60, 40}};
constexpr Levels noiseLevels{{4.0, 8.0, 12.0}};
constexpr Levels tiltLevels{{20.0, 40.0, 60.0}};
constexpr double baseNoise = 1.5;  // every camera frame has some

std::string percent(double v) { return std::to_string(static_cast<int>(std::lround(100 * v))) + " %"; }
// A stream drops trailing zeros, so 2.0 reads "2" and 1.35 stays "1.35", where std::to_string
// would print six decimals.
std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// The corners' extent around the view's centre.
cv::Rect2f extentAroundCentre(cv::Size targetSize, const SyntheticView& view) {
    const std::array<cv::Point2f, 4> quad = mapCorners(syntheticHomography(targetSize, view), targetSize);
    float x0 = quad[0].x, x1 = quad[0].x, y0 = quad[0].y, y1 = quad[0].y;
    for (const cv::Point2f& p : quad) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    // The rectangle's x and y are offsets from the view's centre, not frame positions, so they are
    // normally negative. Tilt can make the two sides unequal, which is why half the width would
    // not do.
    return {x0 - view.centre.x, y0 - view.centre.y, x1 - x0, y1 - y0};
}

}  // namespace

const char* conditionName(Condition condition) {
    switch (condition) {
        case Condition::size: return "size";
        case Condition::blur: return "blur";
        case Condition::motion: return "motion";
        case Condition::dark: return "dark";
        case Condition::bright: return "bright";
        case Condition::jpeg: return "jpeg";
        case Condition::noise: return "noise";
        case Condition::tilt: return "tilt";
        case Condition::combined: return "combined";
    }
    return "?";
}

std::string levelLabel(Condition condition, int level) {
    const size_t l = static_cast<size_t>(std::clamp(level, 0, levelCount - 1));
    switch (condition) {
        case Condition::size: return percent(sizeLevels.values[l]) + " of frame";
        case Condition::blur: return "sigma " + number(blurLevels.values[l]) + " px";
        case Condition::motion: return number(motionLevels.values[l]) + " px streak";
        case Condition::dark: return percent(darkLevels.values[l]) + " exposure";
        case Condition::bright: return percent(brightLevels.values[l]) + " exposure";
        case Condition::jpeg: return "quality " + number(jpegLevels.values[l]);
        case Condition::noise: return "sigma " + number(noiseLevels.values[l]);
        case Condition::tilt: return number(tiltLevels.values[l]) + " deg";
        case Condition::combined: return std::array{"all mild", "all middle", "all extreme"}[l];
    }
    return "?";
}

// The order of the random draws matters: adding, removing or moving one changes every later value,
// and so the views a given seed produces.
SyntheticScene evaluationScene(Condition condition, int level, cv::Size targetSize, cv::Size frameSize, cv::RNG& rng) {
    const size_t l = static_cast<size_t>(std::clamp(level, 0, levelCount - 1));
    const bool all = condition == Condition::combined;
    auto applies = [&](Condition c) { return all || condition == c; };

    SyntheticScene scene;
    SyntheticView view;
    view.focal = CameraIntrinsics::forFrame(frameSize).fx;
    // The scale at which the whole target just fits, set by the tighter side. A 1000x500 target in
    // a 640x480 frame gives min(0.64, 0.96) = 0.64, so a fraction of 0.4 makes it 256 pixels wide.
    const double fit = std::min(static_cast<double>(frameSize.width) / targetSize.width,
                                static_cast<double>(frameSize.height) / targetSize.height);
    const double fraction = applies(Condition::size) ? sizeLevels.values[l] : rng.uniform(0.45, 0.75);
    view.width = static_cast<float>(fraction * fit * targetSize.width);
    // A picture filling the frame is held about upright; others at any angle.
    view.rotation = static_cast<float>(applies(Condition::size) && l == 0 ? rng.uniform(-10.0, 10.0) : rng.uniform(-180.0, 180.0));
    const double tilt = applies(Condition::tilt) ? tiltLevels.values[l] : rng.uniform(0.0, 20.0);
    const double direction = rng.uniform(0.0, 2 * CV_PI);
    // Splits the tilt over both axes: 40 degrees in direction 60 degrees becomes about 20 and
    // 34.6.
    view.tiltX = static_cast<float>(tilt * std::cos(direction));
    view.tiltY = static_cast<float>(tilt * std::sin(direction));
    // Anywhere the target fits; centred along an axis where it does not.
    view.centre = {0.5f * static_cast<float>(frameSize.width), 0.5f * static_cast<float>(frameSize.height)};
    // Measured with the view at the frame's centre, so focal length, width, rotation and tilt must
    // all be set before this.
    const cv::Rect2f extent = extentAroundCentre(targetSize, view);
    const float slackX = static_cast<float>(frameSize.width) - extent.width, slackY = static_cast<float>(frameSize.height) - extent.height;
    // With a frame 640 wide and an extent from -100 to 120, the slack is 420 and the centre lands
    // between 100 and 520, which keeps both edges inside the frame.
    if (slackX > 0) view.centre.x = -extent.x + static_cast<float>(rng.uniform(0.0, static_cast<double>(slackX)));
    if (slackY > 0) view.centre.y = -extent.y + static_cast<float>(rng.uniform(0.0, static_cast<double>(slackY)));
    scene.views.push_back(view);

    SyntheticConditions& c = scene.conditions;
    c.noiseSigma = applies(Condition::noise) ? noiseLevels.values[l] : baseNoise;
    if (applies(Condition::blur)) c.blurSigma = blurLevels.values[l];
    if (applies(Condition::motion)) {
        c.motionLength = motionLevels.values[l];
        c.motionAngle = rng.uniform(0.0, 180.0);
    }
    // The coin toss is made for the combined condition only: 0 picks dark, 1 falls through to
    // bright, so the two never fight over the gain.
    if (condition == Condition::dark || (all && rng.uniform(0, 2) == 0)) {
        c.gain = darkLevels.values[l];
    } else if (applies(Condition::bright)) {
        c.gain = brightLevels.values[l];
    }
    if (applies(Condition::jpeg)) c.jpegQuality = static_cast<int>(jpegLevels.values[l]);
    return scene;
}

// All random draws happen here, before the function is returned. That function rebuilds each frame
// from the captured start, so frames may be asked for in any order or more than once.
std::function<SyntheticScene(int)> evaluationSequence(Condition condition, int level, cv::Size targetSize, cv::Size frameSize,
                                                      uint64_t seed) {
    cv::RNG rng(seed);
    const SyntheticScene start = evaluationScene(condition, level, targetSize, frameSize, rng);
    const double drift = rng.uniform(0.0, 2 * CV_PI);
    const float turn = static_cast<float>(rng.uniform(-0.6, 0.6));
    const float motionAngle = static_cast<float>(start.conditions.motionAngle) * static_cast<float>(CV_PI / 180.0);
    return [start, drift, turn, motionAngle, frameSize](int frame) {
        SyntheticScene s = start;
        SyntheticView& v = s.views[0];
        const float t = static_cast<float>(frame);
        // Drift along the motion blur's streak when there is one, as a moving camera makes it.
        const float a = start.conditions.motionLength > 0 ? motionAngle : static_cast<float>(drift);
        const float step = 2.5f;
        v.centre += cv::Point2f(std::cos(a), std::sin(a)) * (step * t);
        // Only the centre is held inside the frame, so part of the target may leave it. A target
        // starting at x = 320 and drifting straight right in a 640 wide frame reaches the edge at
        // frame 128 and stays there.
        v.centre.x = std::clamp(v.centre.x, 0.f, static_cast<float>(frameSize.width));
        v.centre.y = std::clamp(v.centre.y, 0.f, static_cast<float>(frameSize.height));
        v.rotation += turn * t;
        return s;
    };
}

Result<EvaluationSets> readEvaluationSets(const std::string& listPath) {
    Result<std::vector<uint8_t>> bytes = readAll(listPath);
    if (!bytes) return bytes.error();
    // Keeps the trailing slash: "lists/sets.txt" gives "lists/". Without a slash, npos + 1 wraps
    // to 0 and the folder is empty, so the paths are used as written.
    const std::string folder = listPath.substr(0, listPath.find_last_of('/') + 1);
    std::istringstream text(std::string(bytes->begin(), bytes->end()));
    EvaluationSets sets;
    std::string line;
    for (int number = 1; std::getline(text, line); ++number) {
        std::istringstream words(line);
        std::string set, kind, path, extra;
        // A blank line yields no word and is skipped like a comment; after a successful read the
        // word has at least one character to test.
        if (!(words >> set) || set[0] == '#') continue;
        words >> kind >> path;
        EvaluationSet* target = set == "tuning" ? &sets.tuning : set == "check" ? &sets.check : nullptr;
        // A fourth word is an error, so a path cannot contain spaces and a comment cannot follow
        // an entry on its line.
        if (!target || (kind != "target" && kind != "background") || path.empty() || (words >> extra)) {
            return fail(listPath, ":", std::to_string(number), ": expected \"tuning|check target|background <path>\"");
        }
        (kind == "target" ? target->targets : target->backgrounds).push_back(folder + path);
    }
    for (const auto& [name, set] : {std::pair{"tuning", &sets.tuning}, std::pair{"check", &sets.check}}) {
        if (set->targets.empty() || set->backgrounds.empty()) return fail(listPath, ": the ", name, " set needs targets and backgrounds");
    }
    return sets;
}

}  // namespace velmo::tracking
