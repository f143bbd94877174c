/*
 * Renders test frames whose geometry is known exactly. Each target picture is warped over the
 * background by the homography of its view, in list order, so a later target covers an earlier
 * one; then the whole picture is degraded. The frame source does this once per call with the scene
 * its script gives for the current index. One random generator carries on from frame to frame, so
 * a frame's noise depends on the seed and on the frames drawn before it.
 */
#include "platform/tracking/synthetic_source.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace velmo::tracking {
namespace {

// A line of `length` pixels at `angle` degrees, antialiased, normalised to sum 1.
cv::Mat motionKernel(double length, double angle) {
    // An odd side gives the streak a centre pixel. Length 5 gives side 7 and centre 3, and t runs
    // from -2 to 2, which leaves a spare pixel at each end for the bilinear spread below.
    const int side = 2 * static_cast<int>(std::ceil(length / 2)) + 1;
    cv::Mat kernel = cv::Mat::zeros(side, side, CV_32F);
    const double a = angle * CV_PI / 180.0, c = 0.5 * (side - 1);
    const int steps = 8 * side;
    for (int i = 0; i <= steps; ++i) {
        const double t = (static_cast<double>(i) / steps - 0.5) * (length - 1);
        const double x = c + t * std::cos(a), y = c + t * std::sin(a);
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        for (int dy = 0; dy <= 1; ++dy)
            for (int dx = 0; dx <= 1; ++dx) {
                const int xi = std::min(side - 1, x0 + dx), yi = std::min(side - 1, y0 + dy);
                kernel.at<float>(yi, xi) += static_cast<float>((dx ? fx : 1 - fx) * (dy ? fy : 1 - fy));
            }
    }
    // Each sample adds a total weight of 1 (57 samples for side 7), so dividing by the sum keeps
    // the frame's brightness.
    return kernel / cv::sum(kernel)[0];
}

}  // namespace

// The centred, scaled and rotated corners are tilted about x, then y, and placed at depth focal,
// so an untilted target spans exactly view.width pixels. With width 240, focal 700 and tiltY 30,
// the middle of the right edge comes to depth 640 and lands 113.7 pixels from the centre; the left
// one, at depth 760, lands 95.7 away. Depths stay positive while the scaled half-diagonal is below
// focal.
cv::Matx33d syntheticHomography(cv::Size targetSize, const SyntheticView& view) {
    const double scale = view.width / static_cast<double>(targetSize.width);
    const double a = view.rotation * CV_PI / 180.0;
    const double tx = view.tiltX * CV_PI / 180.0, ty = view.tiltY * CV_PI / 180.0;
    const cv::Matx33d rx(1, 0, 0, 0, std::cos(tx), -std::sin(tx), 0, std::sin(tx), std::cos(tx));
    const cv::Matx33d ry(std::cos(ty), 0, std::sin(ty), 0, 1, 0, -std::sin(ty), 0, std::cos(ty));
    const cv::Matx33d tilt = ry * rx;
    const std::array<cv::Point2f, 4> corners{cv::Point2f(0, 0), cv::Point2f(static_cast<float>(targetSize.width), 0),
                                             cv::Point2f(static_cast<float>(targetSize.width), static_cast<float>(targetSize.height)),
                                             cv::Point2f(0, static_cast<float>(targetSize.height))};
    std::vector<cv::Point2f> from, to;
    for (const cv::Point2f& c : corners) {
        const double x = (c.x - 0.5 * targetSize.width) * scale, y = (c.y - 0.5 * targetSize.height) * scale;
        const double xr = x * std::cos(a) - y * std::sin(a), yr = x * std::sin(a) + y * std::cos(a);
        const cv::Vec3d p = tilt * cv::Vec3d(xr, yr, 0) + cv::Vec3d(0, 0, view.focal);
        from.push_back(c);
        to.emplace_back(static_cast<float>(view.centre.x + view.focal * p[0] / p[2]),
                        static_cast<float>(view.centre.y + view.focal * p[1] / p[2]));
    }
    return cv::Matx33d(cv::getPerspectiveTransform(from, to));
}

SyntheticFrame renderSynthetic(const std::vector<cv::Mat>& targets, const cv::Mat& background, cv::Size size,
                               const SyntheticScene& scene, cv::RNG& rng) {
    SyntheticFrame out;
    if (background.empty()) {
        out.colour = cv::Mat(size, CV_8UC3, cv::Scalar(90, 100, 110));
    } else {
        // Cover the frame, cropping the background's excess from its middle.
        const double s = std::max(static_cast<double>(size.width) / background.cols, static_cast<double>(size.height) / background.rows);
        cv::Mat scaled;
        // The max keeps rounding from leaving the picture smaller than the crop. A 1000x500
        // background for a 640x480 frame becomes 960x480, cropped from x 160.
        cv::resize(background, scaled, cv::Size(std::max(size.width, static_cast<int>(std::ceil(background.cols * s))),
                                                std::max(size.height, static_cast<int>(std::ceil(background.rows * s)))),
                   0, 0, s < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
        scaled(cv::Rect((scaled.cols - size.width) / 2, (scaled.rows - size.height) / 2, size.width, size.height)).copyTo(out.colour);
    }
    for (size_t i = 0; i < targets.size(); ++i) {
        const SyntheticView view = i < scene.views.size() ? scene.views[i] : SyntheticView{};
        const cv::Matx33d h = syntheticHomography(targets[i].size(), view);
        // Stored before the visibility test, so truth[i] belongs to targets[i] even when that
        // target is not drawn.
        out.truth.push_back(h);
        if (i >= scene.views.size() || !view.visible) continue;
        // Area-average a target that shrinks a lot, as a camera's optics would.
        const double shrink = view.width / targets[i].cols;
        cv::Mat source = targets[i];
        cv::Matx33d hs = h;
        // Shrinks only to twice the apparent width and leaves the rest to the warp. A 1000-pixel
        // target shown 100 wide becomes 200 wide; f is 5 and the shift 2 puts small pixel 0 at the
        // middle of original pixels 0 to 4.
        if (shrink < 0.5) {
            cv::resize(targets[i], source, cv::Size(), shrink * 2, shrink * 2, cv::INTER_AREA);
            const double f = static_cast<double>(targets[i].cols) / source.cols;
            hs = h * cv::Matx33d(f, 0, 0.5 * f - 0.5, 0, f, 0.5 * f - 0.5, 0, 0, 1);
        }
        cv::warpPerspective(source, out.colour, cv::Mat(hs), size, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    }
    const SyntheticConditions& c = scene.conditions;
    if (c.gain != 1.0 || c.offset != 0.0) out.colour.convertTo(out.colour, -1, c.gain, c.offset);
    if (c.blurSigma > 0) cv::GaussianBlur(out.colour, out.colour, cv::Size(), c.blurSigma);
    if (c.motionLength > 1) cv::filter2D(out.colour, out.colour, -1, motionKernel(c.motionLength, c.motionAngle));
    if (c.noiseSigma > 0) {
        // Signed 16-bit values keep the negative half of the noise; the sum is clipped to 0..255
        // only on the way back.
        cv::Mat noise(size, CV_16SC3);
        rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(c.noiseSigma));
        cv::Mat wide;
        out.colour.convertTo(wide, CV_16SC3);
        wide += noise;
        wide.convertTo(out.colour, CV_8UC3);
    }
    if (c.jpegQuality > 0) {
        std::vector<uint8_t> bytes;
        cv::imencode(".jpg", out.colour, bytes, {cv::IMWRITE_JPEG_QUALITY, std::clamp(c.jpegQuality, 1, 100)});
        out.colour = cv::imdecode(bytes, cv::IMREAD_COLOR);
    }
    return out;
}

SyntheticFrameSource::SyntheticFrameSource(std::vector<cv::Mat> targets, cv::Mat background, cv::Size size,
                                           std::function<SyntheticScene(int)> script, int frameCount, double rate,
                                           uint64_t seed)
    : targets_(std::move(targets)), background_(std::move(background)), size_(size), script_(std::move(script)),
      frameCount_(frameCount), rate_(rate > 0 ? rate : 30.0), rng_(seed) {}

// After the last frame the scene and truth of that frame stay readable, as the early return leaves
// them alone.
std::optional<Frame> SyntheticFrameSource::next() {
    if (index_ >= frameCount_) return std::nullopt;
    lastScene_ = script_(index_);
    SyntheticFrame rendered = renderSynthetic(targets_, background_, size_, lastScene_, rng_);
    truth_ = std::move(rendered.truth);
    Frame frame;
    frame.colour = std::move(rendered.colour);
    cv::cvtColor(frame.colour, frame.grey, cv::COLOR_BGR2GRAY);
    frame.index = static_cast<uint64_t>(index_);
    // Computed from the index, so no rounding error builds up: frame 45 at rate 30 is at 1.5 s.
    frame.time = index_ / rate_;
    ++index_;
    return frame;
}

}  // namespace velmo::tracking
