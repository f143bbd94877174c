/*
 * Loads pictures, homographies and evaluation lists from the test data folder and compiles targets
 * from them; a load that fails is recorded as a test failure and yields an empty or default value,
 * so callers carry on. The gate holds recognition workers at their start hook until a test lets
 * them through. One mutex guards its counters, and one condition variable serves both the workers
 * and the waiting test.
 */
#include "tracking_fixtures.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace velmo::test {

cv::Mat targetPicture(const std::string& relative, bool colour) {
    const std::string path = (dataDir() / "targets" / relative).string();
    Result<cv::Mat> picture = tracking::loadPicture(path, colour);
    EXPECT_TRUE(picture.ok()) << (picture ? "" : picture.message());
    return picture ? *picture : cv::Mat();
}

cv::Matx33d readHomography(const std::string& relative) {
    std::ifstream in(dataDir() / "targets" / relative);
    cv::Matx33d h;
    for (int i = 0; i < 9; ++i) in >> h.val[i];
    // good() is also false once the end of the file was hit, so something, such as a newline, must
    // follow the ninth number.
    EXPECT_TRUE(in.good()) << relative;
    return h;
}

const tracking::EvaluationSets& evaluationSets() {
    // Read once, on first use, and shared by later calls.
    static const tracking::EvaluationSets sets = [] {
        const std::string folder = (dataDir() / "targets").string() + "/";
        Result<tracking::EvaluationSets> read = tracking::readEvaluationSets(folder + "evaluation_sets.txt");
        EXPECT_TRUE(read.ok()) << (read ? "" : read.message());
        tracking::EvaluationSets s = read ? std::move(*read) : tracking::EvaluationSets{};
        for (std::vector<std::string>* list : {&s.tuning.targets, &s.tuning.backgrounds, &s.check.targets, &s.check.backgrounds}) {
            // Strips the folder so that the paths suit targetPicture: with "/data/targets/",
            // "/data/targets/graf/img1.jpg" becomes "graf/img1.jpg". Each path must start with
            // that folder.
            for (std::string& path : *list) path = path.substr(folder.size());
        }
        return s;
    }();
    return sets;
}

std::vector<std::string> tuningPictures() { return {"graf/img1.jpg", "boat/img1.jpg"}; }
std::vector<std::string> checkPictures() {
    const std::vector<std::string>& all = evaluationSets().check.targets;
    // The first three, or fewer if the list is shorter.
    return {all.begin(), all.begin() + std::min<ptrdiff_t>(3, static_cast<ptrdiff_t>(all.size()))};
}
std::vector<std::string> backgroundPictures() { return evaluationSets().tuning.backgrounds; }

tracking::ImageTarget compiled(const std::string& relative, float width) {
    Result<tracking::ImageTarget> target = tracking::compileTarget(targetPicture(relative), relative, width);
    EXPECT_TRUE(target.ok()) << (target ? "" : target.message());
    return target ? std::move(*target) : tracking::ImageTarget{};
}

// Both hooks capture this, so the gate must outlive whatever calls them.
tracking::RecognitionHooks WorkerGate::hooks() { return {[this] { enter(); }, [this] { finish(); }}; }

void WorkerGate::enter() {
    std::unique_lock lock(mutex_);
    ++entered_;
    ++waiting_;
    changed_.notify_all();
    // Each pass uses up one permit: after letThrough(2) two workers go on and a third waits. An
    // open gate uses none.
    changed_.wait(lock, [&] { return open_ || allowed_ > 0; });
    if (!open_) --allowed_;
    --waiting_;
}

void WorkerGate::finish() {
    std::lock_guard lock(mutex_);
    ++finished_;
    changed_.notify_all();
}

// Permits add up and are kept even if no worker is waiting yet.
void WorkerGate::letThrough(int count) {
    std::lock_guard lock(mutex_);
    allowed_ += count;
    changed_.notify_all();
}

void WorkerGate::openForGood() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

void WorkerGate::waitUntilHeld() {
    std::unique_lock lock(mutex_);
    // A worker that finds a permit never releases the lock while counted as waiting, so it does
    // not end this wait by passing.
    changed_.wait(lock, [&] { return waiting_ > 0; });
}

// Counts all finishes since the gate was made, not since this call.
void WorkerGate::waitForFinished(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_ >= count; });
}

int WorkerGate::entered() const {
    std::lock_guard lock(mutex_);
    return entered_;
}

int WorkerGate::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

}  // namespace velmo::test
