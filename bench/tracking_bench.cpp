// The image-target tracker against a plain OpenCV baseline, side by side in one run, on
// 640x480 frames. Recognition figures are single-threaded (cv::setNumThreads(1), the
// recognizer called directly). Prints the tables and writes them to tracking_results.md
// beside this program (in the build folder).
//
//   tracking_bench [part] [--set tuning|check|both] [--views N] [--no-baseline]
//   parts: recognition oxford targets tracking worker jitter (default: all)
//
// Baseline: ORB with 1000 features (OpenCV's defaults otherwise: 8 levels, factor 1.2,
// Harris score) on the target picture and on each frame, brute-force Hamming matching with a
// 0.75 ratio test, RANSAC homography (3 px), at least 4 matches.
// Ours: Recognizer (features.h, recognizer.h) and TargetTracker with default settings.
//
// Recognition frames: evaluation views (evaluation_set.h) of the tuning set's and the check
// set's pictures (tests/data/targets/evaluation_sets.txt), per condition and level, N views
// of every picture on the set's own backgrounds. Both sides see exactly the same frames with
// one target loaded and are timed in interleaved calls with the same wrapper (steady_clock
// around the whole call). The real Oxford frames graf 2-6 and boat 2-6 (tuning set) come as
// a table of their own.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/tracking/evaluation_set.h"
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

// Size of every frame the recognisers and trackers see. The paste position of the Oxford pictures
// and the view centres in the scripts below are pixel values chosen for 640x480, so they have to
// change with it.
const cv::Size frameSize(640, 480);

std::string dataPath(const std::string& relative) { return std::string(VELMO_SOURCE_DIR) + "/tests/data/targets/" + relative; }

// Ends the program with status 1 when a picture can't be loaded, so callers use the result without
// checking it. The report file is written only at the end of main, so such an exit leaves it
// unwritten.
cv::Mat loadPath(const std::string& path, bool colour = false) {
    velmo::Result<cv::Mat> m = loadPicture(path, colour);
    if (!m) {
        std::fprintf(stderr, "%s\n", m.message().c_str());
        std::exit(1);
    }
    return *m;
}
cv::Mat load(const std::string& relative, bool colour = false) { return loadPath(dataPath(relative), colour); }

// Reads nine whitespace-separated numbers into val, which Matx stores row by row, so the file has
// to list the matrix in row order.
cv::Matx33d readH(const std::string& relative) {
    std::ifstream in(dataPath(relative));
    cv::Matx33d h;
    for (int i = 0; i < 9; ++i) in >> h.val[i];
    return h;
}

// Fractional milliseconds since start. The clock is steady_clock, so a change of the system time
// during a run can't distort a figure.
double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// A picture's path under tests/data/targets.
std::string shortName(const std::string& path) {
    // Searches from the end, so a checkout that itself lies below a folder called targets still
    // gives the right tail. The 9 is the length of "/targets/":
    // ".../tests/data/targets/graf/img1.jpg" becomes "graf/img1.jpg". A path without that part is
    // returned whole.
    const size_t at = path.rfind("/targets/");
    return at == std::string::npos ? path : path.substr(at + 9);
}

// One picture in two forms: grey is what targets and baselines are built from, colour is what gets
// drawn into the synthetic frames. Both come from the same file, and the truth homographies are
// scored with the grey size, so the two must keep the same dimensions.
struct TargetPicture {
    std::string name;
    cv::Mat grey, colour;
};

// Plain ORB + brute force + ratio test + RANSAC.
class Baseline {
public:
    // The target's features are computed once here and reused by each recognise() call, so the
    // timed calls cover only the work on the frame.
    explicit Baseline(const cv::Mat& target) : orb_(cv::ORB::create(1000)) {
        orb_->detectAndCompute(target, cv::noArray(), keypoints_, descriptors_);
    }
    // Returns the homography from target pixels to frame pixels, or nullopt when there are no
    // descriptors, too few matches, or no model from RANSAC.
    std::optional<cv::Matx33d> recognise(const cv::Mat& frame) {
        std::vector<cv::KeyPoint> kp;
        cv::Mat desc;
        orb_->detectAndCompute(frame, cv::noArray(), kp, desc);
        if (desc.empty() || descriptors_.empty()) return std::nullopt;
        std::vector<std::vector<cv::DMatch>> knn;
        // The frame is the query side and the target the train side, so queryIdx indexes kp and
        // trainIdx indexes keypoints_. Two neighbours are requested because the ratio test
        // compares the best with the second best.
        matcher_.knnMatch(desc, descriptors_, knn, 2);
        std::vector<cv::Point2f> from, to;
        for (const auto& m : knn) {
            // A match counts only when it is clearly better than the runner-up: distances 30 and
            // 50 pass, as 30 < 37.5, while 40 and 50 fail. The size check covers a target with a
            // single descriptor, for which there is no second neighbour.
            if (m.size() == 2 && m[0].distance < 0.75f * m[1].distance) {
                // Target points go into from and frame points into to, which gives the homography
                // the same direction as the truth it is scored against. Swapping them would yield
                // the inverse.
                from.push_back(keypoints_[static_cast<size_t>(m[0].trainIdx)].pt);
                to.push_back(kp[static_cast<size_t>(m[0].queryIdx)].pt);
            }
        }
        // A homography has eight degrees of freedom and each point pair fixes two, so four pairs
        // are the minimum findHomography accepts.
        if (from.size() < 4) return std::nullopt;
        const cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 3.0);
        if (h.empty()) return std::nullopt;
        return cv::Matx33d(h);
    }

private:
    cv::Ptr<cv::ORB> orb_;
    // ORB descriptors are bit strings, so they are compared by the number of differing bits.
    cv::BFMatcher matcher_{cv::NORM_HAMMING};
    // Keypoint i belongs to row i of descriptors_; the two are filled together and must stay in
    // step.
    std::vector<cv::KeyPoint> keypoints_;
    cv::Mat descriptors_;
};

// Population form: divides by n, not n - 1, so {1, 3} gives 1. Needs at least one value, because
// the mean divides by the size.
double stddev(const std::vector<double>& v) {
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    double sum = 0;
    for (double x : v) sum += (x - mean) * (x - mean);
    return std::sqrt(sum / static_cast<double>(v.size()));
}

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values,
// not their average: {1, 2, 3, 4} gives 3. An empty list gives 0, which the tables then print as a
// plain zero.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The defaults run every part on both sets with the baseline. An empty only means no part was
// singled out.
struct Options {
    std::string only;
    bool tuning = true, check = true, baseline = true;
    int views = 8;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--set" && i + 1 < argc) {
            const std::string set = argv[++i];
            // Each flag is cleared only by the other set's name, so "both" leaves the two of them
            // on, and so does any other word.
            o.tuning = set != "check";
            o.check = set != "tuning";
        } else if (a == "--views" && i + 1 < argc) {
            // atoi gives 0 for text that is not a number; the lower bound of 1 keeps at least one
            // view per picture in each cell.
            o.views = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--no-baseline") {
            o.baseline = false;
        } else if (a == "--help" || a == "-h") {
            std::printf("tracking_bench [recognition|oxford|targets|tracking|worker|jitter] [--set tuning|check|both] [--views N] [--no-baseline]\n");
            std::exit(0);
        } else {
            // Anything not recognised above is taken as the part's name, and the last one given
            // wins. A name that matches no part leaves just the title in the report.
            o.only = a;
        }
    }
    return o;
}

// Recognition score of one side on one frame: within 5 px, or the error when it found the
// target farther off, or not found.
struct Score {
    // The counts keep within <= found <= frames, and errors holds exactly one entry per found
    // frame. Medians taken from errors therefore ignore the misses, so read them next to the rate.
    int frames = 0, within = 0, found = 0;
    std::vector<double> errors;  // of found frames
    // A miss raises frames alone, so it lowers the rate but adds no error value.
    void add(const std::optional<cv::Matx33d>& h, const cv::Matx33d& truth, cv::Size size) {
        ++frames;
        if (!h) return;
        ++found;
        // The error is measured on the target's corners, mapped into the frame by the found and by
        // the true homography, so it is in frame pixels and doesn't depend on how the matrices are
        // scaled.
        const double e = meanCornerError(mapCorners(*h, size), mapCorners(truth, size));
        errors.push_back(e);
        within += e < 5.0;
    }
    // Pools the raw counts and errors rather than averaging rates, so cells with more frames weigh
    // more.
    void add(const Score& o) {
        frames += o.frames;
        within += o.within;
        found += o.found;
        errors.insert(errors.end(), o.errors.begin(), o.errors.end());
    }
    // The share is of all frames, with misses counted as failures: 47 within out of 48 gives 97.9.
    // Writing 100.0 first keeps the division in floating point, and zero frames give 0.
    double rate() const { return frames ? 100.0 * within / frames : 0.0; }
};

class Report {
public:
    // Sends each line to the console and to the buffer for the results file. The flush makes
    // finished rows appear at once during a long run, even when the output is piped.
    void line(const std::string& text) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        text_ << text << "\n";
    }
    template <class... Args>
    void format(const char* pattern, Args... args) {
        // Arguments go straight to snprintf, so strings must be passed as c_str() and types must
        // match the pattern. A row is held to the buffer: 511 characters and the terminator.
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, pattern, args...);
        line(buffer);
    }
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
};

// Scores and times both sides on one picture set. Each cell of condition and level renders its
// frames, gives the same grey image to both recognisers and prints a row. Cells at the middle
// level also feed the summary, and a second pass with the target hidden gives the search time and
// the false finds.
void recognitionTables(Report& report, const char* setName, const EvaluationSet& set, const Options& options) {
    std::vector<TargetPicture> pictures;
    for (const std::string& path : set.targets) pictures.push_back({shortName(path), loadPath(path), loadPath(path, true)});
    std::vector<cv::Mat> backgrounds;
    for (const std::string& path : set.backgrounds) backgrounds.push_back(loadPath(path, true));
    // Both lists follow the order of pictures, so index t means the same picture in all three.
    // Without the baseline option baselines stays empty, so each access to it has to sit behind
    // that option.
    std::vector<std::unique_ptr<Baseline>> baselines;
    std::vector<std::unique_ptr<Recognizer>> ours;
    for (const TargetPicture& p : pictures) {
        if (options.baseline) baselines.push_back(std::make_unique<Baseline>(p.grey));
        ours.push_back(std::make_unique<Recognizer>());
        // Each recogniser gets a single target, so any detection it returns is for its own picture
        // and no target id needs checking.
        ours.back()->addTarget(std::make_shared<ImageTarget>(*compileTarget(p.grey, p.name, 0.2f)));
    }

    report.line("");
    report.format("## %s set: %zu pictures, %zu backgrounds, %d views of each picture per cell", setName, pictures.size(),
                  backgrounds.size(), options.views);
    report.line("");
    report.line("| condition | level | frames | baseline within 5 px | ours within 5 px | baseline median error px | ours median error px |");
    report.line("|---|---|---|---|---|---|---|");
    Score moderateBase, moderateOurs;
    std::vector<double> baseMs, ourMs;
    std::vector<Score> perPicture(pictures.size());
    // A fixed seed per set makes runs repeatable. One generator feeds all cells in turn, so a
    // different number of views, or a new condition in the middle, changes the frames of the cells
    // after it.
    cv::RNG rng(setName[0] == 'c' ? 2024 : 1999);
    for (Condition condition : allConditions) {
        for (int level = 0; level < levelCount; ++level) {
            Score base, our;
            for (size_t t = 0; t < pictures.size(); ++t) {
                for (int v = 0; v < options.views; ++v) {
                    const SyntheticScene scene = evaluationScene(condition, level, pictures[t].grey.size(), frameSize, rng);
                    // Shifts the background with both picture and view, so one picture is seen on
                    // several and the pictures don't all share one. With three backgrounds,
                    // picture 1 gets 1, 2, 0 for views 0, 1, 2.
                    const cv::Mat& background = backgrounds[(t + static_cast<size_t>(v)) % backgrounds.size()];
                    const SyntheticFrame frame = renderSynthetic({pictures[t].colour}, background, frameSize, scene, rng);
                    cv::Mat grey;
                    cv::cvtColor(frame.colour, grey, cv::COLOR_BGR2GRAY);
                    const cv::Size size = pictures[t].grey.size();
                    if (options.baseline) {
                        const auto start = Clock::now();
                        base.add(baselines[t]->recognise(grey), frame.truth[0], size);
                        baseMs.push_back(msSince(start));
                    }
                    // Both sides run back to back on each frame, so a slow phase of the machine
                    // touches both medians rather than only one.
                    const auto start = Clock::now();
                    const std::vector<Detection> d = ours[t]->recognise(grey);
                    ourMs.push_back(msSince(start));
                    our.add(d.empty() ? std::nullopt : std::optional(d[0].homography), frame.truth[0], size);
                    // Middle level only, without the combined condition, the same choice as for
                    // moderateOurs below. The per-picture rates therefore split up the summary's
                    // moderate figure and cover the same frames.
                    if (condition != Condition::combined && level == middleLevel) {
                        perPicture[t].add(d.empty() ? std::nullopt : std::optional(d[0].homography), frame.truth[0], size);
                    }
                }
            }
            if (condition != Condition::combined && level == middleLevel) {
                moderateBase.add(base);
                moderateOurs.add(our);
            }
            // The temporary strings behind the c_str() calls live until the end of this full
            // statement, which is after format has copied them into its buffer. Storing such a
            // pointer in a variable first would leave it dangling.
            report.format("| %s | %s | %d | %s | %.1f %% | %s | %.2f |", conditionName(condition), levelLabel(condition, level).c_str(),
                          our.frames, options.baseline ? (std::to_string(static_cast<int>(std::lround(base.rate()))) + " %").c_str() : "-",
                          our.rate(), options.baseline ? (std::to_string(median(base.errors)).substr(0, 5)).c_str() : "-",
                          median(our.errors));
        }
    }
    // Frames without the target: what the worker spends while it searches (every level of the
    // frame is looked at), and whether anything is found that is not there.
    std::vector<double> emptyBaseMs, emptyOurMs;
    int falseBase = 0, falseOurs = 0;
    for (size_t t = 0; t < pictures.size(); ++t) {
        for (int v = 0; v < 2; ++v) {
            // Mild settings with the target switched off, two frames per picture whatever --views
            // says. The view is hidden only after the scene is made, so the generator is used as
            // for a visible one.
            SyntheticScene scene = evaluationScene(Condition::noise, 0, pictures[t].grey.size(), frameSize, rng);
            scene.views[0].visible = false;
            const SyntheticFrame frame =
                renderSynthetic({pictures[t].colour}, backgrounds[(t + static_cast<size_t>(v)) % backgrounds.size()], frameSize, scene, rng);
            cv::Mat grey;
            cv::cvtColor(frame.colour, grey, cv::COLOR_BGR2GRAY);
            if (options.baseline) {
                const auto start = Clock::now();
                falseBase += baselines[t]->recognise(grey).has_value();
                emptyBaseMs.push_back(msSince(start));
            }
            const auto start = Clock::now();
            // Adds 1 for a frame with at least one detection, so several false finds in one frame
            // count once.
            falseOurs += !ours[t]->recognise(grey).empty();
            emptyOurMs.push_back(msSince(start));
        }
    }
    report.line("");
    report.format("| %s set summary | baseline | ours | goal |", setName);
    report.line("|---|---|---|---|");
    report.format("| moderate: every condition at its middle level (%d frames), within 5 px | %s | %.1f %% | >= 95 %% |",
                  moderateOurs.frames, options.baseline ? (std::to_string(moderateBase.rate()).substr(0, 4) + " %").c_str() : "-",
                  moderateOurs.rate());
    // Medians over all cells of the set, the combined condition included. Without the baseline b
    // is 0, which is why o / b is evaluated only behind the option.
    const double b = median(baseMs), o = median(ourMs);
    report.format("| recognition per frame, median ms (%zu frames) | %s | %.2f | <= 0.33x baseline (%s) |", ourMs.size(),
                  options.baseline ? std::to_string(b).substr(0, 5).c_str() : "-", o,
                  options.baseline ? (std::to_string(o / b).substr(0, 4) + "x").c_str() : "-");
    report.format("| no target in view (%zu frames): median ms, frames where something was found | %s | %.2f, %d | |", emptyOurMs.size(),
                  options.baseline ? (std::to_string(median(emptyBaseMs)).substr(0, 5) + ", " + std::to_string(falseBase)).c_str() : "-",
                  median(emptyOurMs), falseOurs);
    // Joins the per-picture rates into one cell, such as "a 98 %, b 100 %", so a single weak
    // picture isn't hidden by the average.
    std::string worst;
    for (size_t t = 0; t < pictures.size(); ++t) {
        worst += (worst.empty() ? "" : ", ") + pictures[t].name + " " + std::to_string(static_cast<int>(std::lround(perPicture[t].rate()))) + " %";
    }
    report.format("| moderate, per picture | | %s | |", worst.c_str());
}

// Runs both sides on the five later frames of each sequence, with its first image as the target,
// and scores them against the homographies stored beside the pictures.
void oxfordTable(Report& report, const Options& options) {
    report.line("");
    report.line("## Real frames: Oxford graf (viewpoint 20-60 deg) and boat (zoom 1.1-2.8 and rotation), tuning set");
    report.line("");
    report.line("| frame | baseline error px | ours error px |");
    report.line("|---|---|---|");
    int baseHits = 0, ourHits = 0, frames = 0;
    for (const auto& [sequence, target] : {std::pair{"graf", 0}, std::pair{"boat", 1}}) {
        const cv::Mat picture = load(std::string(sequence) + "/img1.jpg");
        Baseline baseline(picture);
        Recognizer ours;
        ours.addTarget(std::make_shared<ImageTarget>(*compileTarget(picture, sequence, 0.2f)));
        for (int n = 2; n <= 6; ++n) {
            const cv::Mat shown = load(std::string(sequence) + "/img" + std::to_string(n) + ".jpg");
            // The photograph is pasted on a mid-grey frame so both sides work at the common
            // 640x480 size. The rectangle must lie inside the frame, so a picture may be at most
            // 620 wide and 480 high, or OpenCV throws.
            cv::Mat grey(frameSize, CV_8U, cv::Scalar(128));
            shown.copyTo(grey(cv::Rect(20, 0, shown.cols, shown.rows)));
            // The file maps the first image to image n; the matrix on the left then adds the paste
            // offset. A point at (100, 50) in the photograph lies at (120, 50) in the frame, so
            // the 20 here must match the one in the rectangle above.
            const cv::Matx33d truth = cv::Matx33d(1, 0, 20, 0, 1, 0, 0, 0, 1) * readH(std::string(sequence) + "/H1to" + std::to_string(n) + "p");
            Score base, our;
            if (options.baseline) base.add(baseline.recognise(grey), truth, picture.size());
            const std::vector<Detection> d = ours.recognise(grey);
            our.add(d.empty() ? std::nullopt : std::optional(d[0].homography), truth, picture.size());
            // Each Score here holds one frame, so errors[0] exists exactly when found is not zero.
            auto cell = [](const Score& s) { return s.found ? std::to_string(s.errors[0]).substr(0, 5) : std::string("not found"); };
            report.format("| %s %d | %s | %s |", sequence, n, options.baseline ? cell(base).c_str() : "-", cell(our).c_str());
            baseHits += base.within;
            ourHits += our.within;
            ++frames;
        }
    }
    report.format("| within 5 px | %d/%d | %d/%d |", baseHits, frames, ourHits, frames);
}

}  // namespace

// Reads the options and the evaluation sets, loads the shared pictures, then runs the chosen parts
// in order. They all append to one Report, which is saved once at the end.
int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    auto runs = [&](const char* part) { return options.only.empty() || options.only == part; };
    // Must come before any OpenCV work, so that the recognition figures compare algorithms and not
    // how well each side uses the cores.
    cv::setNumThreads(1);
    Report report;

    velmo::Result<EvaluationSets> sets = readEvaluationSets(dataPath("evaluation_sets.txt"));
    if (!sets) {
        std::fprintf(stderr, "%s\n", sets.message().c_str());
        return 1;
    }
    // The order matters below. Picture 0 is the target in the targets, worker and jitter parts,
    // picture 1 is the worker part's hidden target, the first four serve the tracking part, and
    // all but the first supply the distractors.
    std::vector<TargetPicture> pictures;
    for (const std::string name : {"graf/img1.jpg", "boat/img1.jpg", "pictures/box.png", "pictures/beach.jpg", "pictures/panoramas.jpg"}) {
        pictures.push_back({name, load(name), load(name, true)});
    }

    report.line("# Image-target tracker vs plain ORB baseline (640x480; recognition single-threaded)");

    if (runs("recognition")) {
        if (options.tuning) recognitionTables(report, "tuning", sets->tuning, options);
        if (options.check) recognitionTables(report, "check", sets->check, options);
    }
    if (runs("oxford")) oxfordTable(report, options);

    // --- recognition time with 1, 10, 100 loaded targets ----------------------------------
    if (runs("targets")) {
        std::vector<std::shared_ptr<ImageTarget>> distractors;
        {
            cv::RNG rng(11);
            // Crops of the other pictures (not of the target, nor of the backgrounds its frames
            // show), turned and flipped so that no two are the same.
            std::vector<cv::Mat> sources;
            for (size_t i = 1; i < pictures.size(); ++i) sources.push_back(pictures[i].grey);
            // Runs until 99 crops have compiled; with the real target that makes the 100 of the
            // last row. A crop that doesn't compile is dropped and another one drawn.
            while (distractors.size() < 99) {
                const cv::Mat& s = sources[static_cast<size_t>(rng.uniform(0, static_cast<int>(sources.size())))];
                // Crops span a third to a half of the source in each direction and are enlarged
                // twofold below, so a distractor ends up between about two thirds and the full
                // size of its source.
                const int w = rng.uniform(s.cols / 3, s.cols / 2), h = rng.uniform(s.rows / 3, s.rows / 2);
                const cv::Rect crop(rng.uniform(0, s.cols - w), rng.uniform(0, s.rows - h), w, h);
                cv::Mat picture;
                cv::resize(s(crop), picture, cv::Size(), 2.0, 2.0, cv::INTER_CUBIC);
                // The remainder 0, 1 or 2 selects OpenCV's three rotation codes: a quarter turn
                // clockwise, a half turn, a quarter turn back.
                cv::rotate(picture, picture, static_cast<int>(distractors.size() % 3));
                if (distractors.size() % 2) cv::flip(picture, picture, 1);
                velmo::Result<ImageTarget> t = compileTarget(picture, "distractor", 0.2f);
                if (t) distractors.push_back(std::make_shared<ImageTarget>(std::move(*t)));
            }
        }
        const std::shared_ptr<ImageTarget> main = std::make_shared<ImageTarget>(*compileTarget(pictures[0].grey, "graf", 0.2f));
        std::vector<std::pair<cv::Mat, cv::Matx33d>> grafFrames;
        cv::RNG rng(5);
        const std::vector<cv::Mat> backgrounds{load("backgrounds/left01.jpg", true), load("backgrounds/duck.png", true)};
        // The frames are made once, before the loop over target counts, so each row is timed on
        // identical input. The modulus leaves out the last entry of allConditions.
        for (int i = 0; i < 40; ++i) {
            const SyntheticScene scene = evaluationScene(allConditions[static_cast<size_t>(i) % (allConditions.size() - 1)], middleLevel,
                                                         pictures[0].grey.size(), frameSize, rng);
            const SyntheticFrame f = renderSynthetic({pictures[0].colour}, backgrounds[static_cast<size_t>(i) % 2], frameSize, scene, rng);
            cv::Mat grey;
            cv::cvtColor(f.colour, grey, cv::COLOR_BGR2GRAY);
            grafFrames.emplace_back(grey, f.truth[0]);
        }
        report.line("");
        report.line("| loaded targets | recognition median ms | vs one target | recognised within 5 px | index build ms (on the worker) | goal |");
        report.line("|---|---|---|---|---|---|");
        double oneTarget = 0;
        for (int count : {1, 10, 100}) {
            Recognizer recognizer;
            recognizer.addTarget(main);
            for (int i = 0; i < count - 1; ++i) recognizer.addTarget(distractors[static_cast<size_t>(i)]);
            // This span covers the whole first call, the index build together with one frame's
            // recognition. Making that call here keeps the build out of the medians below.
            const auto built = Clock::now();
            (void)recognizer.recognise(grafFrames[0].first);  // builds the index
            const double buildMs = msSince(built);
            std::vector<double> ms;
            int hits = 0;
            // Three passes give 120 timings for the median. Hits are counted in the first pass
            // alone, since the later ones repeat the same 40 frames.
            for (int round = 0; round < 3; ++round) {
                for (const auto& [grey, truth] : grafFrames) {
                    const auto start = Clock::now();
                    const std::vector<Detection> d = recognizer.recognise(grey);
                    ms.push_back(msSince(start));
                    // The real target is added first to each recogniser, and this test expects it
                    // under id 1. Only the first detection is looked at, so a distractor placed
                    // ahead of it counts as a miss.
                    if (round == 0 && !d.empty() && d[0].target == 1 &&
                        meanCornerError(mapCorners(d[0].homography, pictures[0].grey.size()), mapCorners(truth, pictures[0].grey.size())) < 5.0) {
                        ++hits;
                    }
                }
            }
            const double m = median(ms);
            // The ratio column divides by this value, so the count of 1 has to stay first in the
            // list.
            if (count == 1) oneTarget = m;
            report.format("| %d | %.2f | %.2fx | %d/%zu | %.0f | %s |", count, m, m / oneTarget, hits, grafFrames.size(), buildMs,
                          count == 100 ? "<= 2x" : "");
        }
    }

    // --- frame-to-frame tracking ----------------------------------------------------------
    if (runs("tracking")) {
        report.line("");
        report.line("| tracking (optical flow between detections) | targets | ms per frame | ms per frame per target | goal |");
        report.line("|---|---|---|---|---|");
        for (int targetCount : {1, 4}) {
            std::vector<cv::Mat> colours;
            for (int i = 0; i < targetCount; ++i) colours.push_back(pictures[static_cast<size_t>(i)].colour);
            // Places one large target that drifts around the frame's middle, or four smaller ones
            // in a two by two grid. View 3 has i % 2 = 1 and i / 2 = 1, so it moves around (470,
            // 355).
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
            SyntheticFrameSource source(colours, load("backgrounds/left05.jpg", true), frameSize, script, 150);
            TrackerSettings settings;
            // Recognition then runs inside process(), which makes the run independent of thread
            // timing and lets the filter below tell which frames included it.
            settings.recognitionOnWorker = false;
            TargetTracker tracker(settings);
            for (int i = 0; i < targetCount; ++i) {
                tracker.addTarget(std::make_shared<ImageTarget>(*compileTarget(pictures[static_cast<size_t>(i)].grey, "t", 0.2f)));
            }
            std::vector<double> ms;
            while (std::optional<Frame> frame = source.next()) {
                const auto start = Clock::now();
                tracker.process(frame->grey, frame->time);
                const double elapsed = msSince(start);
                // Keeps only frames of pure tracking: no recognition in the call, and every target
                // held. Frames before the first lock or during a loss would otherwise mix a
                // different kind of work into the median.
                if (!tracker.recognisedLastFrame() && tracker.trackedCount() == targetCount) ms.push_back(elapsed);
            }
            const double m = median(ms);
            report.format("| %zu tracked frames | %d | %.2f | %.2f | <= 3 |", ms.size(), targetCount, m, m / targetCount);
        }
    }

    // --- the main thread while the worker recognises ------------------------------------------
    if (runs("worker")) {
        // One target in view and tracked; a second one loaded but never shown, so the worker
        // recognises frame after frame looking for it. The main thread's process() is what a
        // frame costs the engine's thread.
        auto script = [](int frame) {
            SyntheticScene s;
            SyntheticView v;
            const float t = static_cast<float>(frame) / 30.f;
            v.width = 300.f;
            v.centre = cv::Point2f(320.f + 40.f * std::sin(t), 240.f + 25.f * std::cos(t));
            v.rotation = 10.f * std::sin(0.7f * t);
            v.tiltX = 15.f * std::sin(0.5f * t);
            s.views.push_back(v);
            SyntheticView hidden;
            hidden.visible = false;
            s.views.push_back(hidden);
            s.conditions.noiseSigma = 2.0;
            return s;
        };
        SyntheticFrameSource source({pictures[0].colour, pictures[1].colour}, load("backgrounds/left05.jpg", true), frameSize, script, 300);
        // All frames are rendered before the timed loop, so drawing them neither eats into the 33
        // ms frame budget nor competes with the worker.
        std::vector<std::pair<cv::Mat, double>> frames;
        while (std::optional<Frame> frame = source.next()) frames.emplace_back(frame->grey, frame->time);
        TargetTracker tracker;  // recognition on the worker
        const TargetId shown = tracker.addTarget(std::make_shared<ImageTarget>(*compileTarget(pictures[0].grey, "shown", 0.2f)));
        tracker.addTarget(std::make_shared<ImageTarget>(*compileTarget(pictures[1].grey, "hidden", 0.2f)));
        std::vector<double> ms;
        // The counter is read before and after the loop, and the difference is reported. It shows
        // that the worker really was busy while the main thread was timed.
        const uint64_t before = tracker.workerRecognitions();
        for (const auto& [grey, time] : frames) {
            const auto start = Clock::now();
            tracker.process(grey, time);
            const double elapsed = msSince(start);
            // Counts a frame only when the shown target is seen and is the single one tracked, so
            // the time before the first lock stays out.
            if (tracker.status(shown)->seen && tracker.trackedCount() == 1) ms.push_back(elapsed);
            // Frames come at 30 a second: give the worker the rest of the frame's time.
            const double rest = 1000.0 / 30.0 - elapsed;
            // Sleeps for what is left of the frame: a call of 3 ms leaves about 30 ms. A call
            // longer than the frame's time gets no sleep, and the next frame follows at once.
            if (rest > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(rest));
        }
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        report.line("");
        report.line("| main thread, 1 target tracked while the worker recognises another (30 frames a second) | frames | median ms | 95th percentile ms | worker recognitions | goal |");
        report.line("|---|---|---|---|---|---|");
        // The percentile is read from the sorted copy by integer index: 300 samples give index
        // 285. The index stays below the size for any non-empty list.
        report.format("| process() per frame | %zu | %.2f | %.2f | %llu | <= 3 |", ms.size(), median(ms),
                      sorted.empty() ? 0.0 : sorted[sorted.size() * 95 / 100],
                      static_cast<unsigned long long>(tracker.workerRecognitions() - before));
    }

    // --- pose jitter on a static sequence ---------------------------------------------------
    if (runs("jitter")) {
        // Ignores the frame number, so the view never moves. Any spread in the measured position
        // then comes from the image noise and the tracker.
        auto script = [](int) {
            SyntheticScene s;
            SyntheticView v;
            v.width = 280;
            v.tiltX = 20;
            s.views.push_back(v);
            s.conditions.noiseSigma = 4.0;
            return s;
        };
        SyntheticFrameSource source({pictures[0].colour}, load("backgrounds/left01.jpg", true), frameSize, script, 300);
        TrackerSettings settings;
        settings.recognitionOnWorker = false;
        TargetTracker tracker(settings);
        tracker.addTarget(std::make_shared<ImageTarget>(*compileTarget(pictures[0].grey, "graf", 0.2f)));
        PoseSmoother smoother;
        std::vector<double> raw[3], smooth[3];
        while (std::optional<Frame> frame = source.next()) {
            tracker.process(frame->grey, frame->time);
            const TargetStatus* s = tracker.status(1);
            // Skips frames without a pose and the first 30 frames, one second at 30 a second.
            // Skipped frames don't reach the smoother either, so it starts on settled poses.
            if (!s || !s->seen || !s->pose || frame->index < 30) continue;  // settle first
            Placement p = cameraFromPose(*s->pose);
            // The raw position must be stored before the next call, because smooth() works on p in
            // place and the second loop reads the filtered values from the same p.
            for (int i = 0; i < 3; ++i) raw[i].push_back(p.position[i]);
            smoother.smooth(p.position, p.rotation, frame->time);
            for (int i = 0; i < 3; ++i) smooth[i].push_back(p.position[i]);
        }
        // Combines the three axes as the root of the summed variances and turns metres into
        // millimetres: deviations of 0.0003, 0.0004 and 0 m give 0.5 mm. The argument must point
        // to three vectors, one per axis.
        auto jitter = [](std::vector<double>* v) {
            return 1000.0 * std::sqrt(stddev(v[0]) * stddev(v[0]) + stddev(v[1]) * stddev(v[1]) + stddev(v[2]) * stddev(v[2]));
        };
        report.line("");
        report.line("| pose jitter, static target 0.2 m wide, noise sigma 4 | camera position std (mm) |");
        report.line("|---|---|");
        report.format("| without smoothing (%zu frames) | %.3f |", raw[0].size(), jitter(raw));
        report.format("| with One-Euro smoothing | %.3f |", jitter(smooth));
    }

    // Replaces the file on each run, so a run limited to one part leaves only that part's table in
    // it. The temporary stream is flushed and closed at the end of the statement, before the
    // message below is printed.
    std::ofstream(std::string(VELMO_BINARY_DIR) + "/tracking_results.md") << report.text();
    std::printf("\n(written to %s/tracking_results.md)\n", VELMO_BINARY_DIR);
    return 0;
}
