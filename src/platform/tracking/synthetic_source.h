// Synthetic camera frames with ground truth: target pictures warped into a background with
// a known homography, then the frame's light, blur and noise changed. Tests and benchmarks
// use it to know exactly where each target's corners are.
//
// A target's placement (SyntheticView): its centre in the frame, its apparent width in pixels
// at that centre, an in-plane rotation, and a tilt about the frame's x and y axes seen by a
// pinhole camera of focal length `focal` pixels (so a tilt is real perspective, not an
// affine shear). Conditions apply to the whole frame in the order a camera meets them: light
// (gain, offset; values clip at 0 and 255 as an over-exposed sensor does), Gaussian blur
// (focus), motion blur (a straight streak), Gaussian noise (the sensor), JPEG compression.
//
// Thread safety: values and pure functions; a source is used on one thread.
#pragma once

#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/tracking/frame_source.h"

namespace velmo::tracking {

struct SyntheticView {
    cv::Point2f centre{320, 240};
    float width = 240;      // pixels across the target at its centre
    float rotation = 0;     // degrees, in the frame plane, clockwise on screen
    float tiltX = 0;        // degrees about the frame's horizontal axis
    float tiltY = 0;        // degrees about the frame's vertical axis
    double focal = 700;     // pixels
    bool visible = true;
};

struct SyntheticConditions {
    double gain = 1.0, offset = 0.0;  // light: value * gain + offset
    double blurSigma = 0.0;           // pixels
    double noiseSigma = 0.0;          // grey levels
    double motionLength = 0.0;        // pixels of streak (0: none)
    double motionAngle = 0.0;         // degrees, direction of the streak
    int jpegQuality = 0;              // 1..100; 0: not compressed
};

struct SyntheticScene {
    std::vector<SyntheticView> views;  // one per target picture, in order
    SyntheticConditions conditions;
};

struct SyntheticFrame {
    cv::Mat colour;                    // BGR
    std::vector<cv::Matx33d> truth;    // per target: its pixels -> frame pixels
};

cv::Matx33d syntheticHomography(cv::Size targetSize, const SyntheticView& view);

// `targets` and `background` are BGR; the background is resized to cover `size`.
SyntheticFrame renderSynthetic(const std::vector<cv::Mat>& targets, const cv::Mat& background, cv::Size size,
                               const SyntheticScene& scene, cv::RNG& rng);

// A sequence: `script(i)` describes frame i; frames come at `rate` per second.
class SyntheticFrameSource final : public FrameSource {
public:
    SyntheticFrameSource(std::vector<cv::Mat> targets, cv::Mat background, cv::Size size,
                         std::function<SyntheticScene(int)> script, int frameCount, double rate = 30.0, uint64_t seed = 1);
    std::optional<Frame> next() override;
    bool finished() const override { return index_ >= frameCount_; }
    // Ground truth of the frame last returned.
    const std::vector<cv::Matx33d>& truth() const { return truth_; }
    const SyntheticScene& lastScene() const { return lastScene_; }

private:
    std::vector<cv::Mat> targets_;
    cv::Mat background_;
    cv::Size size_;
    std::function<SyntheticScene(int)> script_;
    int frameCount_;
    int index_ = 0;
    double rate_;
    cv::RNG rng_;
    std::vector<cv::Matx33d> truth_;
    SyntheticScene lastScene_;
};

}  // namespace velmo::tracking
