// The image-target tracker against a plain OpenCV baseline, side by side in one run,
// single-threaded (cv::setNumThreads(1)), on 640x480 frames. Prints a table and writes it to
// tracking_results.md beside this program (in the build folder).
//
// Baseline: ORB with 1000 features (OpenCV's defaults otherwise: 8 levels, factor 1.2,
// Harris score) on the target picture and on each frame, brute-force Hamming matching with a
// 0.75 ratio test, RANSAC homography (3 px), at least 4 matches.
// Ours: Recognizer (features.h, recognizer.h) and TargetTracker with default settings.
//
// Frames: the first pictures of the Oxford graf and boat sequences and three other pictures
// warped into backgrounds at moderate viewpoint, blur and light changes (synthetic, with
// ground truth), plus the real Oxford frames graf 2-4 and boat 2-5 padded to 640x480. Both
// sides see exactly the same frames, one target loaded, and are timed in interleaved runs
// with the same wrapper (steady_clock around the whole per-frame call).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/tracking/geometry.h"
#include "platform/tracking/image_target.h"
#include "platform/tracking/one_euro.h"
#include "platform/tracking/recognizer.h"
#include "platform/tracking/synthetic_source.h"
#include "platform/tracking/target_tracker.h"
#include "platform/tracking/world_arrangement.h"

namespace {

using namespace velmo::tracking;
using Clock = std::chrono::steady_clock;

std::string dataPath(const std::string& relative) { return std::string(VELMO_SOURCE_DIR) + "/tests/data/targets/" + relative; }

cv::Mat load(const std::string& relative, bool colour = false) {
    velmo::Result<cv::Mat> m = loadPicture(dataPath(relative), colour);
    if (!m) {
        std::fprintf(stderr, "%s\n", m.message().c_str());
        std::exit(1);
    }
    return *m;
}

cv::Matx33d readH(const std::string& relative) {
    std::ifstream in(dataPath(relative));
    cv::Matx33d h;
    for (int i = 0; i < 9; ++i) in >> h.val[i];
    return h;
}

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

struct BenchFrame {
    cv::Mat grey;
    int target = 0;      // index into the target list
    cv::Matx33d truth;   // target pixels -> frame pixels
};

struct TargetPicture {
    std::string name;
    cv::Mat grey, colour;
};

// Plain ORB + brute force + ratio test + RANSAC.
class Baseline {
public:
    explicit Baseline(const cv::Mat& target) : orb_(cv::ORB::create(1000)) {
        orb_->detectAndCompute(target, cv::noArray(), keypoints_, descriptors_);
    }
    std::optional<cv::Matx33d> recognise(const cv::Mat& frame) {
        std::vector<cv::KeyPoint> kp;
        cv::Mat desc;
        orb_->detectAndCompute(frame, cv::noArray(), kp, desc);
        if (desc.empty() || descriptors_.empty()) return std::nullopt;
        std::vector<std::vector<cv::DMatch>> knn;
        matcher_.knnMatch(desc, descriptors_, knn, 2);
        std::vector<cv::Point2f> from, to;
        for (const auto& m : knn) {
            if (m.size() == 2 && m[0].distance < 0.75f * m[1].distance) {
                from.push_back(keypoints_[static_cast<size_t>(m[0].trainIdx)].pt);
                to.push_back(kp[static_cast<size_t>(m[0].queryIdx)].pt);
            }
        }
        if (from.size() < 4) return std::nullopt;
        const cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 3.0);
        if (h.empty()) return std::nullopt;
        return cv::Matx33d(h);
    }

private:
    cv::Ptr<cv::ORB> orb_;
    cv::BFMatcher matcher_{cv::NORM_HAMMING};
    std::vector<cv::KeyPoint> keypoints_;
    cv::Mat descriptors_;
};

std::vector<SyntheticScene> moderateScenes(uint64_t seed, int count) {
    cv::RNG rng(seed);
    std::vector<SyntheticScene> scenes;
    for (int i = 0; i < count; ++i) {
        SyntheticScene s;
        SyntheticView v;
        v.width = static_cast<float>(rng.uniform(220.0, 460.0));
        v.centre = {static_cast<float>(rng.uniform(260.0, 380.0)), static_cast<float>(rng.uniform(200.0, 280.0))};
        v.rotation = static_cast<float>(rng.uniform(-180.0, 180.0));
        v.tiltX = static_cast<float>(rng.uniform(-35.0, 35.0));
        v.tiltY = static_cast<float>(rng.uniform(-35.0, 35.0));
        s.views.push_back(v);
        switch (i % 4) {
            case 0: break;
            case 1: s.conditions.blurSigma = rng.uniform(0.6, 1.5); break;
            case 2: s.conditions.gain = rng.uniform(0.55, 1.4); s.conditions.offset = rng.uniform(-20.0, 20.0); break;
            case 3: s.conditions.noiseSigma = rng.uniform(2.0, 6.0); break;
        }
        scenes.push_back(s);
    }
    return scenes;
}

double stddev(const std::vector<double>& v) {
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    double sum = 0;
    for (double x : v) sum += (x - mean) * (x - mean);
    return std::sqrt(sum / static_cast<double>(v.size()));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // An optional argument runs one part only: recognition, targets, tracking or jitter.
    const std::string only = argc > 1 ? argv[1] : "";
    auto runs = [&](const char* part) { return only.empty() || only == part; };
    cv::setNumThreads(1);
    std::ostringstream report;
    auto line = [&](const std::string& text) {
        std::printf("%s\n", text.c_str());
        report << text << "\n";
    };
    char buffer[512];

    // Targets and frames.
    std::vector<TargetPicture> pictures;
    for (const std::string name : {"graf/img1.jpg", "boat/img1.jpg", "pictures/box.png", "pictures/beach.jpg", "pictures/panoramas.jpg"}) {
        pictures.push_back({name, load(name), load(name, true)});
    }
    const std::vector<std::string> backgrounds{"backgrounds/left01.jpg", "backgrounds/left05.jpg", "backgrounds/left09.jpg",
                                               "backgrounds/left13.jpg", "backgrounds/duck.png"};
    std::vector<BenchFrame> frames;
    cv::RNG noise(3);
    for (size_t t = 0; t < pictures.size(); ++t) {
        const std::vector<SyntheticScene> scenes = moderateScenes(100 + t, 40);
        for (size_t i = 0; i < scenes.size(); ++i) {
            const SyntheticFrame f = renderSynthetic({pictures[t].colour}, load(backgrounds[i % backgrounds.size()], true),
                                                     cv::Size(640, 480), scenes[i], noise);
            BenchFrame b;
            cv::cvtColor(f.colour, b.grey, cv::COLOR_BGR2GRAY);
            b.target = static_cast<int>(t);
            b.truth = f.truth[0];
            frames.push_back(b);
        }
    }
    const size_t syntheticCount = frames.size();
    for (const auto& [sequence, target, last] : {std::tuple{"graf", 0, 4}, std::tuple{"boat", 1, 5}}) {
        for (int n = 2; n <= last; ++n) {
            const cv::Mat picture = load(std::string(sequence) + "/img" + std::to_string(n) + ".jpg");
            BenchFrame b;
            b.grey = cv::Mat(480, 640, CV_8U, cv::Scalar(128));
            picture.copyTo(b.grey(cv::Rect(20, 0, picture.cols, picture.rows)));
            b.target = target;
            b.truth = cv::Matx33d(1, 0, 20, 0, 1, 0, 0, 0, 1) * readH(std::string(sequence) + "/H1to" + std::to_string(n) + "p");
            frames.push_back(b);
        }
    }

    line("# Image-target tracker vs plain ORB baseline (single thread, 640x480)");
    line("");

    // --- recognition: baseline vs ours, one target loaded, interleaved per frame ---------
    if (runs("recognition")) {
    std::vector<std::unique_ptr<Baseline>> baselines;
    std::vector<std::unique_ptr<Recognizer>> ours;
    for (const TargetPicture& p : pictures) {
        baselines.push_back(std::make_unique<Baseline>(p.grey));
        ours.push_back(std::make_unique<Recognizer>());
        ours.back()->addTarget(std::make_shared<ImageTarget>(*compileTarget(p.grey, p.name, 0.2f)));
    }
    std::vector<double> baseMs, ourMs;
    int baseHits = 0, ourHits = 0, baseSynth = 0, ourSynth = 0;
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < frames.size(); ++i) {
            const BenchFrame& f = frames[i];
            const cv::Size size = pictures[static_cast<size_t>(f.target)].grey.size();
            const auto truth = mapCorners(f.truth, size);
            auto start = Clock::now();
            const std::optional<cv::Matx33d> b = baselines[static_cast<size_t>(f.target)]->recognise(f.grey);
            baseMs.push_back(msSince(start));
            start = Clock::now();
            const std::vector<Detection> d = ours[static_cast<size_t>(f.target)]->recognise(f.grey);
            ourMs.push_back(msSince(start));
            if (round > 0) continue;
            const bool baseOk = b && meanCornerError(mapCorners(*b, size), truth) < 5.0;
            const bool ourOk = !d.empty() && meanCornerError(mapCorners(d[0].homography, size), truth) < 5.0;
            baseHits += baseOk;
            ourHits += ourOk;
            if (i < syntheticCount) {
                baseSynth += baseOk;
                ourSynth += ourOk;
            }
        }
    }
    const double baseMedian = median(baseMs), ourMedian = median(ourMs);
    const double n = static_cast<double>(frames.size());
    line("| measure | baseline | ours | ratio ours/baseline | goal |");
    line("|---|---|---|---|---|");
    std::snprintf(buffer, sizeof buffer, "| recognition per frame, median ms (%zu frames x 3 runs) | %.2f | %.2f | %.2f | <= 0.33 |",
                  frames.size(), baseMedian, ourMedian, ourMedian / baseMedian);
    line(buffer);
    std::snprintf(buffer, sizeof buffer, "| recognised within 5 px mean corner error, all %zu frames | %.1f %% | %.1f %% | | >= 95 %% |",
                  frames.size(), 100.0 * baseHits / n, 100.0 * ourHits / n);
    line(buffer);
    std::snprintf(buffer, sizeof buffer, "| of which synthetic moderate views (%zu) | %.1f %% | %.1f %% | | |", syntheticCount,
                  100.0 * baseSynth / static_cast<double>(syntheticCount), 100.0 * ourSynth / static_cast<double>(syntheticCount));
    line(buffer);
    std::snprintf(buffer, sizeof buffer, "| of which real Oxford frames (%zu) | %d | %d | | |", frames.size() - syntheticCount,
                  baseHits - baseSynth, ourHits - ourSynth);
    line(buffer);

    }

    // --- recognition time with 1, 10, 100 loaded targets ----------------------------------
    if (runs("targets")) {
    std::vector<std::shared_ptr<ImageTarget>> distractors;
    {
        cv::RNG rng(11);
        // Crops of the other pictures (not of the target, nor of the backgrounds its frames
        // show), turned and flipped so that no two are the same.
        std::vector<cv::Mat> sources;
        for (size_t i = 1; i < pictures.size(); ++i) sources.push_back(pictures[i].grey);
        while (distractors.size() < 99) {
            const cv::Mat& s = sources[static_cast<size_t>(rng.uniform(0, static_cast<int>(sources.size())))];
            const int w = rng.uniform(s.cols / 3, s.cols / 2), h = rng.uniform(s.rows / 3, s.rows / 2);
            const cv::Rect crop(rng.uniform(0, s.cols - w), rng.uniform(0, s.rows - h), w, h);
            cv::Mat picture;
            cv::resize(s(crop), picture, cv::Size(), 2.0, 2.0, cv::INTER_CUBIC);
            cv::rotate(picture, picture, static_cast<int>(distractors.size() % 3));
            if (distractors.size() % 2) cv::flip(picture, picture, 1);
            velmo::Result<ImageTarget> t = compileTarget(picture, "distractor", 0.2f);
            if (t) distractors.push_back(std::make_shared<ImageTarget>(std::move(*t)));
        }
    }
    const std::shared_ptr<ImageTarget> main = std::make_shared<ImageTarget>(*compileTarget(pictures[0].grey, "graf", 0.2f));
    std::vector<BenchFrame> grafFrames;
    for (const BenchFrame& f : frames)
        if (f.target == 0) grafFrames.push_back(f);
    line("");
    line("| loaded targets | recognition median ms | vs one target | recognised within 5 px | goal |");
    line("|---|---|---|---|---|");
    double oneTarget = 0;
    for (int count : {1, 10, 100}) {
        Recognizer recognizer;
        recognizer.addTarget(main);
        for (int i = 0; i < count - 1; ++i) recognizer.addTarget(distractors[static_cast<size_t>(i)]);
        (void)recognizer.recognise(grafFrames[0].grey);  // builds the index
        std::vector<double> ms;
        int hits = 0;
        for (int round = 0; round < 3; ++round) {
            for (const BenchFrame& f : grafFrames) {
                const auto start = Clock::now();
                const std::vector<Detection> d = recognizer.recognise(f.grey);
                ms.push_back(msSince(start));
                if (round == 0 && !d.empty() && d[0].target == 1 &&
                    meanCornerError(mapCorners(d[0].homography, pictures[0].grey.size()), mapCorners(f.truth, pictures[0].grey.size())) < 5.0) {
                    ++hits;
                }
            }
        }
        const double m = median(ms);
        if (count == 1) oneTarget = m;
        std::snprintf(buffer, sizeof buffer, "| %d | %.2f | %.2fx | %d/%zu | %s |", count, m, m / oneTarget, hits, grafFrames.size(),
                      count == 100 ? "<= 2x" : "");
        line(buffer);
    }

    }

    // --- frame-to-frame tracking ----------------------------------------------------------
    if (runs("tracking")) {
    line("");
    line("| tracking (optical flow between detections) | targets | ms per frame | ms per frame per target | goal |");
    line("|---|---|---|---|---|");
    for (int targetCount : {1, 4}) {
        std::vector<cv::Mat> colours;
        for (int i = 0; i < targetCount; ++i) colours.push_back(pictures[static_cast<size_t>(i)].colour);
        auto script = [targetCount](int frame) {
            SyntheticScene s;
            for (int i = 0; i < targetCount; ++i) {
                SyntheticView v;
                const float t = static_cast<float>(frame) / 30.f;
                v.width = targetCount == 1 ? 300.f : 200.f;
                v.centre = targetCount == 1 ? cv::Point2f(320.f + 40.f * std::sin(t), 240.f + 25.f * std::cos(t))
                                            : cv::Point2f(170.f + 300.f * static_cast<float>(i % 2) + 10.f * std::sin(t),
                                                          125.f + 230.f * static_cast<float>(i / 2) + 8.f * std::cos(t));
                v.rotation = 10.f * std::sin(0.7f * t);
                v.tiltX = 15.f * std::sin(0.5f * t);
                s.views.push_back(v);
            }
            s.conditions.noiseSigma = 2.0;
            return s;
        };
        SyntheticFrameSource source(colours, load("backgrounds/left05.jpg", true), cv::Size(640, 480), script, 150);
        TargetTracker tracker;
        for (int i = 0; i < targetCount; ++i) {
            tracker.addTarget(std::make_shared<ImageTarget>(*compileTarget(pictures[static_cast<size_t>(i)].grey, "t", 0.2f)));
        }
        std::vector<double> ms;
        while (std::optional<Frame> frame = source.next()) {
            const auto start = Clock::now();
            tracker.process(frame->grey, frame->time);
            const double elapsed = msSince(start);
            if (!tracker.recognisedLastFrame() && tracker.trackedCount() == targetCount) ms.push_back(elapsed);
        }
        const double m = median(ms);
        std::snprintf(buffer, sizeof buffer, "| %zu tracked frames | %d | %.2f | %.2f | <= 3 |", ms.size(), targetCount, m, m / targetCount);
        line(buffer);
    }

    }

    // --- pose jitter on a static sequence ---------------------------------------------------
    if (runs("jitter")) {
        auto script = [](int) {
            SyntheticScene s;
            SyntheticView v;
            v.width = 280;
            v.tiltX = 20;
            s.views.push_back(v);
            s.conditions.noiseSigma = 4.0;
            return s;
        };
        SyntheticFrameSource source({pictures[0].colour}, load("backgrounds/left01.jpg", true), cv::Size(640, 480), script, 300);
        TargetTracker tracker;
        tracker.addTarget(std::make_shared<ImageTarget>(*compileTarget(pictures[0].grey, "graf", 0.2f)));
        PoseSmoother smoother;
        std::vector<double> raw[3], smooth[3];
        while (std::optional<Frame> frame = source.next()) {
            tracker.process(frame->grey, frame->time);
            const TargetStatus* s = tracker.status(1);
            if (!s || !s->seen || !s->pose || frame->index < 30) continue;  // settle first
            Placement p = cameraFromPose(*s->pose);
            for (int i = 0; i < 3; ++i) raw[i].push_back(p.position[i]);
            smoother.smooth(p.position, p.rotation, frame->time);
            for (int i = 0; i < 3; ++i) smooth[i].push_back(p.position[i]);
        }
        auto jitter = [](std::vector<double>* v) {
            return 1000.0 * std::sqrt(stddev(v[0]) * stddev(v[0]) + stddev(v[1]) * stddev(v[1]) + stddev(v[2]) * stddev(v[2]));
        };
        line("");
        line("| pose jitter, static target 0.2 m wide, noise sigma 4 | camera position std (mm) |");
        line("|---|---|");
        std::snprintf(buffer, sizeof buffer, "| without smoothing (%zu frames) | %.3f |", raw[0].size(), jitter(raw));
        line(buffer);
        std::snprintf(buffer, sizeof buffer, "| with One-Euro smoothing | %.3f |", jitter(smooth));
        line(buffer);
    }

    std::ofstream(std::string(VELMO_BINARY_DIR) + "/tracking_results.md") << report.str();
    std::printf("\n(written to %s/tracking_results.md)\n", VELMO_BINARY_DIR);
    return 0;
}
