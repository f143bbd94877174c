/*
 * Turns the text given to --camera into a frame source and hands it to the AR tracker. Parsing the
 * command line only stores the text in a file-level string; applyCameraOptions opens it
 * afterwards, so it has to run once parsing is done. The text is taken as a synthetic run if it
 * has the prefix, else as a folder, else as a video file. A synthetic run combines a generated
 * background with a step function that computes the picture's pose from the frame number alone.
 */
#include "camera_option.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "platform/files.h"
#include "platform/tracking/frame_source.h"
#include "platform/tracking/geometry.h"
#include "platform/tracking/image_target.h"
#include "platform/tracking/image_tracker.h"
#include "platform/tracking/synthetic_source.h"

namespace velmo::preview {
namespace {

constexpr std::string_view kSyntheticPrefix = "synthetic:";
// CLI11 keeps a reference to this string and writes it during parsing, so it has to outlive
// addCameraOptions. Empty means there is no source to open.
std::string cameraSource;  // --camera
const cv::Size kSyntheticSize(640, 480);

// A plain, slightly grainy table top: nothing in it looks like a target.
cv::Mat tableTop() {
    // The fixed seed gives the same grain on every run, so runs can be compared.
    cv::RNG rng(7);
    cv::Mat grain(kSyntheticSize, CV_32F);
    rng.fill(grain, cv::RNG::NORMAL, 0.0, 1.0);
    // A zero kernel size lets OpenCV derive it from the sigma of 6. Blurring also flattens the
    // noise, so the normalize step stretches it back to -1..1, which is what bounds the grain term
    // below to 0.06 either way.
    cv::GaussianBlur(grain, grain, cv::Size(0, 0), 6.0);
    cv::normalize(grain, grain, -1.0, 1.0, cv::NORM_MINMAX);
    cv::Mat table(kSyntheticSize, CV_8UC3);
    for (int y = 0; y < table.rows; ++y) {
        for (int x = 0; x < table.cols; ++x) {
            // Brightness falls from 1 at the top towards 0.75 at the bottom. At row 240 of 480
            // with zero grain the shade is 0.875, so the first channel is 128 * 0.875 = 112.
            const float shade = 1.0f - 0.25f * static_cast<float>(y) / static_cast<float>(table.rows) + 0.06f * grain.at<float>(y, x);
            table.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(128 * shade), cv::saturate_cast<uchar>(124 * shade),
                                                  cv::saturate_cast<uchar>(118 * shade));
        }
    }
    return table;
}

// Clamping t keeps the result between a and b even when a caller's frame number runs past its
// phase.
float mix(float a, float b, float t) { return a + (b - a) * std::clamp(t, 0.0f, 1.0f); }

// In, held, tilted, out; frame i of the run.
tracking::SyntheticScene syntheticStep(int i) {
    tracking::SyntheticView view;
    view.focal = tracking::CameraIntrinsics::forFrame(kSyntheticSize).fx;
    view.width = 340;
    view.tiltX = -55;  // the picture's lower edge nearer: seen across it, as on a table
    const float centreX = 0.5f * static_cast<float>(kSyntheticSize.width), centreY = 0.5f * static_cast<float>(kSyntheticSize.height);
    view.centre = {centreX, centreY};
    if (i < 30) {
        view.visible = false;
    } else if (i < 60) {
        // At frame 45, t is 0.5 and the centre is at x = 320 + 210 = 530. From frame 60 on, the
        // default centre set above takes over, which is where this slide ends.
        view.centre.x = mix(centreX + 420, centreX, static_cast<float>(i - 30) / 30.0f);
    } else if (i < 150) {
        // held
    } else if (i < 210) {
        // Starts from the held pose, so nothing jumps at frame 150; at frame 180 the tilts are
        // -42.5 and 15 and the rotation is 7.5. The last phase repeats the end values, so the two
        // must be changed together.
        const float t = static_cast<float>(i - 150) / 60.0f;
        view.tiltX = mix(-55, -30, t);
        view.tiltY = mix(0, 30, t);
        view.rotation = mix(0, 15, t);
    } else {
        view.tiltX = -30;
        view.tiltY = 30;
        view.rotation = 15;
        // The last frame is 239, so t reaches 29/30 and the centre ends at 320 - 580 = -260. The
        // phase limits here have to add up to kSyntheticFrames.
        view.centre.x = mix(centreX, centreX - 600, static_cast<float>(i - 210) / 30.0f);  // all of it out by the last frame
    }
    tracking::SyntheticScene scene;
    scene.views.push_back(view);
    scene.conditions.noiseSigma = 2.0;
    return scene;
}

}  // namespace

Result<std::shared_ptr<tracking::FrameSource>> openCameraSource(const std::string& source) {
    if (source.starts_with(kSyntheticPrefix)) {
        const std::string picturePath = source.substr(kSyntheticPrefix.size());
        Result<cv::Mat> picture = tracking::loadPicture(picturePath, true);
        if (!picture) return fail("--camera ", source, ": ", picture.message());
        std::shared_ptr<tracking::FrameSource> synthetic = std::make_shared<tracking::SyntheticFrameSource>(
            std::vector<cv::Mat>{*picture}, tableTop(), kSyntheticSize, syntheticStep, kSyntheticFrames);
        return synthetic;
    }
    // Whatever is not a folder goes on to the video reader, so a mistyped path is reported as a
    // video that failed to open.
    if (isDirectory(source)) {
        Result<std::unique_ptr<tracking::PictureFolderSource>> folder = tracking::PictureFolderSource::open(source);
        if (!folder) return fail("--camera ", source, ": ", folder.message());
        return std::shared_ptr<tracking::FrameSource>(std::move(folder).value());
    }
    Result<std::unique_ptr<tracking::VideoFrameSource>> video = tracking::VideoFrameSource::openFile(source);
    if (!video) return fail("--camera ", source, ": ", video.message());
    return std::shared_ptr<tracking::FrameSource>(std::move(video).value());
}

void addCameraOptions(CLI::App& app) {
    app.add_option("--camera", cameraSource,
                   "frames for the AR view: a video file, a folder of pictures, or synthetic:PICTURE (the picture moved "
                   "through the frame: in, held, tilted, out); without it the AR view waits for frames a host pushes");
}

Status applyCameraOptions(Preview& preview) {
    if (cameraSource.empty()) return {};
    // Opened before the tracker is looked up, so a bad source is an error even when there is no
    // tracker to receive it.
    Result<std::shared_ptr<tracking::FrameSource>> source = openCameraSource(cameraSource);
    if (!source) return source.error();
    if (const Ref<tracking::ImageTracker>& tracker = preview.module().objects().arTracker) {
        tracker->setFrameSource(std::move(source).value());
    }
    return {};
}

}  // namespace velmo::preview
