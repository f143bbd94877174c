// Pictures and ground truth for the tracker's tests (tests/data/targets, see its SOURCES.md).
#pragma once

#include <array>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/tracking/evaluation_set.h"
#include "platform/tracking/geometry.h"
#include "platform/tracking/image_target.h"
#include "platform/tracking/synthetic_source.h"
#include "platform/tracking/target_tracker.h"

namespace velmo::test {

// A picture under tests/data/targets, grey or BGR; fails the test when it cannot be read.
cv::Mat targetPicture(const std::string& relative, bool colour = false);
// An Oxford-style homography file (3x3, row-major, whitespace-separated).
cv::Matx33d readHomography(const std::string& relative);

// The evaluation sets (tests/data/targets/evaluation_sets.txt), paths relative to
// tests/data/targets: pictures the recognizer was tuned on and pictures no tuning touched.
const tracking::EvaluationSets& evaluationSets();
// The Oxford sequences' first pictures (tuned on) and the first three of the check set.
std::vector<std::string> tuningPictures();
std::vector<std::string> checkPictures();
// The tuning set's backgrounds.
std::vector<std::string> backgroundPictures();

tracking::ImageTarget compiled(const std::string& relative, float width = 0.2f);

// Tracker settings whose recognition runs inside process(), for tests that count frames.
inline tracking::TrackerSettings inlineRecognition(tracking::TrackerSettings settings = {}) {
    settings.recognitionOnWorker = false;
    return settings;
}

// A gate the recognition worker passes as each recognition starts. Closed, it holds the
// worker until the test lets a recognition through; the test can wait for the worker to
// arrive and for recognitions to finish, so nothing sleeps.
class WorkerGate {
public:
    tracking::RecognitionHooks hooks();
    void letThrough(int count = 1);
    void openForGood();
    void waitUntilHeld();            // the worker is waiting at the gate
    void waitForFinished(int count); // at least `count` recognitions have finished
    int finished() const;
    int entered() const;
    // Opens the gate when it goes out of scope: declared after the worker's owner, it lets a
    // held worker go before the owner waits for it, so a failing test cannot hang.
    struct OpenAtExit {
        WorkerGate& gate;
        ~OpenAtExit() { gate.openForGood(); }
    };

private:
    void enter();
    void finish();
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int allowed_ = 0, waiting_ = 0, finished_ = 0, entered_ = 0;
    bool open_ = false;
};

// Corners of a target of `size` mapped by `h`.
inline std::array<cv::Point2f, 4> corners(const cv::Matx33d& h, cv::Size size) { return tracking::mapCorners(h, size); }

}  // namespace velmo::test
