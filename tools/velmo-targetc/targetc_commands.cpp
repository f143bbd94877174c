/*
 * Runs the commands of a tool that builds, inspects, matches and rates image targets. A command
 * loads its input through calls that return a Result; if its main input fails, it prints one line
 * to `err` and returns 1 before any report is written. A picture given to match as its target goes
 * through the same compileTarget step as in compile, with the name and width that compile uses by
 * default. match alone carries on after a bad frame and turns such failures into its exit code at
 * the end.
 */
#include "targetc_commands.h"

#include <cstdio>
#include <memory>
#include <ostream>

#include <opencv2/imgproc.hpp>

#include "platform/files.h"
#include "platform/utf8.h"
#include "platform/tracking/geometry.h"
#include "platform/tracking/recognizer.h"
#include "platform/tracking/target_data.h"
#include "platform/tracking/trackability.h"

namespace velmo::targetc {
namespace {

using namespace velmo::tracking;

// Cuts at the first '.', not the last, so "art/poster.v2.png" gives "poster". A name without a '.'
// is kept whole, because find then returns npos and substr takes everything.
std::string stemOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    return file.substr(0, file.find('.'));
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The extension decides the route and is compared case-sensitively: anything but ".etd" is treated
// as a picture and compiled in memory. Errors from compiling get the path put in front so that
// they name the picture.
Result<ImageTarget> loadTarget(const std::string& path) {
    if (endsWith(path, ".etd")) return readTargetDataFile(path);
    Result<cv::Mat> picture = loadPicture(path);
    if (!picture) return picture.error();
    Result<ImageTarget> target = compileTarget(*picture, stemOf(path), defaultPhysicalWidth);
    if (!target) return fail(path, ": ", target.message());
    return target;
}

// Camera-sized frames are what recognition is tuned for: bigger frames are brought down to
// 800 pixels on their longer side and the corners scaled back up.
constexpr int frameLongSide = 800;

std::string fixed(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

}  // namespace

int compile(const CompileOptions& options, std::ostream& out, std::ostream& err) {
    Result<cv::Mat> picture = loadPicture(options.picture);
    if (!picture) {
        err << "velmo-targetc: " << picture.message() << "\n";
        return 1;
    }
    const float width = options.width.value_or(defaultPhysicalWidth);
    // Written as !(width > 0) so that NaN is refused too; `width <= 0` would let it through.
    // Infinity fails the second test.
    if (!(width > 0.f) || width > 1000.f) {
        err << "velmo-targetc: --width must be more than 0 and at most 1000 metres\n";
        return 1;
    }
    Result<ImageTarget> target = compileTarget(*picture, options.name.empty() ? stemOf(options.picture) : options.name, width);
    if (!target) {
        err << "velmo-targetc: " << options.picture << ": " << target.message() << "\n";
        return 1;
    }
    const Status written = writeTargetDataFile(options.output, *target);
    if (!written) {
        err << "velmo-targetc: " << written.message() << "\n";
        return 1;
    }
    out << "wrote " << options.output << ": target \"" << target->name << "\", " << target->width << "x" << target->height
        << " pixels, " << target->physicalWidth << " m wide, " << target->keypoints.size() << " keypoints\n";
    return 0;
}

int info(const std::string& file, std::ostream& out, std::ostream& err) {
    Result<ImageTarget> target = readTargetDataFile(file);
    if (!target) {
        err << "velmo-targetc: " << target.message() << "\n";
        return 1;
    }
    // Octaves come from the file: any 32-bit value, counted without overflow.
    int64_t scales = 0, views = 0;
    // Counts up to the highest index, not the distinct ones: keypoints at scales 0 and 3 alone
    // report 4 scales. With no keypoints both counts stay 0.
    for (const cv::KeyPoint& k : target->keypoints) {
        scales = std::max(scales, int64_t{compileScale(k)} + 1);
        views = std::max(views, int64_t{compileView(k)} + 1);
    }
    out << "file: " << file << "\n"
        << "format version: " << targetDataVersion << "\n"
        << "name: " << printableText(target->name) << "\n"
        << "picture: " << target->width << "x" << target->height << " pixels\n"
        << "physical size: " << target->physicalWidth << " x " << target->physicalHeight() << " m\n"
        << "keypoints: " << target->keypoints.size() << " over " << scales << " scales and " << views << " views\n"
        << "preview: " << target->preview.cols << "x" << target->preview.rows << " pixels\n"
        << "detail: " << target->detail.cols << "x" << target->detail.rows << " pixels\n";
    return 0;
}

int match(const std::string& targetPath, const std::vector<std::string>& frames, std::ostream& out, std::ostream& err) {
    Result<ImageTarget> target = loadTarget(targetPath);
    if (!target) {
        err << "velmo-targetc: " << target.message() << "\n";
        return 1;
    }
    // Taken before the target is moved into the recognizer, since its fields must not be relied on
    // afterwards.
    const cv::Size targetSize(target->width, target->height);
    Recognizer recognizer;
    recognizer.addTarget(std::make_shared<ImageTarget>(std::move(*target)));
    int failures = 0;
    for (const std::string& path : frames) {
        Result<cv::Mat> frame = loadPicture(path);
        if (!frame) {
            err << "velmo-targetc: " << frame.message() << "\n";
            // The frame gets no line in `out` and the rest still run. A frame where nothing is
            // found is not a failure.
            ++failures;
            continue;
        }
        const int longSide = std::max(frame->cols, frame->rows);
        double scale = 1.0;
        // Shares the frame's pixels until resize gives `grey` a buffer of its own.
        cv::Mat grey = *frame;
        if (longSide > frameLongSide) {
            scale = static_cast<double>(frameLongSide) / longSide;
            cv::resize(*frame, grey, cv::Size(), scale, scale, cv::INTER_AREA);
        }
        const std::vector<Detection> detections = recognizer.recognise(grey);
        if (detections.empty()) {
            out << path << " none\n";
            continue;
        }
        // Back to the frame's own pixels (pixel centres at integer coordinates on both sides).
        const double u = 1.0 / scale;
        // Scaling about pixel centres is x * u + 0.5 * u - 0.5. For a 1600-pixel frame u is 2, so
        // x 0 maps to 0.5, midway between the two pixels it covers; for an unscaled frame this is
        // the identity.
        const cv::Matx33d up(u, 0, 0.5 * u - 0.5, 0, u, 0.5 * u - 0.5, 0, 0, 1);
        const std::array<cv::Point2f, 4> corners = mapCorners(up * detections.front().homography, targetSize);
        out << path << " found";
        for (const cv::Point2f& c : corners) out << " " << fixed(c.x) << " " << fixed(c.y);
        out << "\n";
    }
    return failures == 0 ? 0 : 1;
}

int score(const std::string& path, std::ostream& out, std::ostream& err) {
    Result<cv::Mat> picture = loadPicture(path);
    if (!picture) {
        err << "velmo-targetc: " << picture.message() << "\n";
        return 1;
    }
    // The exit code says only that the picture could be loaded: a poor score still returns 0.
    const Trackability t = rateTrackability(*picture);
    out << "score: " << t.score << "\n";
    if (t.reasons.empty()) out << "no problems found\n";
    for (const std::string& reason : t.reasons) out << "- " << reason << "\n";
    return 0;
}

}  // namespace velmo::targetc
