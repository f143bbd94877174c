// velmo-targetc as content authors run it: compile, info, match against the Oxford frames'
// ground truth, score, help and errors.
#include <array>
#include <fstream>
#include <sstream>
#include <utility>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "platform/tracking/image_target.h"
#include "platform/tracking/target_data.h"
#include "support/hostile_pictures.h"
#include "support/process.h"
#include "support/test_support.h"

namespace velmo::test {
namespace {

// Standard output is kept apart as well as joined with the errors: the match test reads `out` word
// by word, and a diagnostic mixed in would shift each later word.
struct ToolRun {
    int code = -1;
    std::string out;  // standard output
    std::string all;  // standard output then standard error
};

// The arguments go to a shell as they stand, so callers quote their own paths. Standard error is
// caught in stderr.txt in `dir`, which the next run with the same `dir` overwrites; it is
// therefore read back before returning.
ToolRun targetc(const std::string& arguments, const TempDir& dir) {
    const std::string errors = dir.file("stderr.txt");
    const std::string command = std::string(VELMO_TARGETC_PATH) + " " + arguments + " 2>'" + errors + "'";
    CommandOutput output = runCapturing(command);
    ToolRun run;
    run.code = output.code;
    run.out = std::move(output.out);
    // Built from run.out because output.out has been moved from by now.
    run.all = run.out + slurp(errors);
    return run;
}

// The quotes keep a path with spaces one shell word; the path itself must hold no single quote.
std::string data(const std::string& relative) { return "'" + (dataDir() / "targets" / relative).string() + "'"; }

// Nine numbers in row order. If the file is missing they stay zero, the division by w then gives
// NaN, and the EXPECT_LT on the error fails, so lost ground truth cannot pass.
std::array<double, 9> homography(const std::string& relative) {
    std::ifstream in(dataDir() / "targets" / relative);
    std::array<double, 9> h{};
    for (double& v : h) in >> v;
    return h;
}

TEST(VelmoTargetc, CompileThenInfoDescribeTheTarget) {
    TempDir dir;
    const ToolRun compiled = targetc("compile " + data("pictures/box.png") + " -o '" + dir.file("box.etd") + "' --name Box --width 0.3", dir);
    ASSERT_EQ(compiled.code, 0) << compiled.all;
    EXPECT_NE(compiled.out.find("target \"Box\", 324x223 pixels, 0.3 m wide"), std::string::npos) << compiled.out;
    const ToolRun info = targetc("info '" + dir.file("box.etd") + "'", dir);
    ASSERT_EQ(info.code, 0) << info.all;
    EXPECT_NE(info.out.find("name: Box\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("picture: 324x223 pixels\n"), std::string::npos);
    EXPECT_NE(info.out.find("format version: 2\n"), std::string::npos);
    EXPECT_NE(info.out.find("physical size: 0.3 x "), std::string::npos);
    EXPECT_NE(info.out.find(" scales and 5 views\n"), std::string::npos) << info.out;  // straight and four squeezed
    // The proportions are kept: 223 * 320 / 324 is 220.2, hence 220 rows for 320 columns.
    EXPECT_NE(info.out.find("detail: 320x220 pixels\n"), std::string::npos) << info.out;
    // Without --name the picture's file name up to its first '.' names the target.
    ASSERT_EQ(targetc("compile " + data("pictures/box.png") + " -o '" + dir.file("b.etd") + "'", dir).code, 0);
    // Lower case "box" can only come from the file name, since the first compile was given "Box".
    EXPECT_NE(targetc("info '" + dir.file("b.etd") + "'", dir).out.find("name: box\n"), std::string::npos);
}

// Each frame prints its path and a verdict, and a found one then prints four x y pairs. The words
// are taken in order with >>, so the data folder's path must hold no white space.
TEST(VelmoTargetc, MatchPrintsTheCornersOfEveryFrameWithinAFewPixelsOfTheTruth) {
    TempDir dir;
    ASSERT_EQ(targetc("compile " + data("graf/img1.jpg") + " -o '" + dir.file("graf.etd") + "'", dir).code, 0);
    const std::string frames = data("graf/img2.jpg") + " " + data("graf/img3.jpg") + " " + data("backgrounds/duck.png");
    // The same answers from the data file and from the picture compiled on the fly.
    for (const std::string& target : {"'" + dir.file("graf.etd") + "'", data("graf/img1.jpg")}) {
        const ToolRun run = targetc("match " + target + " " + frames, dir);
        ASSERT_EQ(run.code, 0) << run.all;
        std::istringstream lines(run.out);
        for (int n : {2, 3}) {
            std::string frame, verdict;
            lines >> frame >> verdict;
            EXPECT_EQ(frame, (dataDir() / "targets" / ("graf/img" + std::to_string(n) + ".jpg")).string());
            // Fatal, because a frame that is not found has no corners to read and the following
            // reads would take the next frame's words.
            ASSERT_EQ(verdict, "found") << run.out;
            const std::array<double, 9> h = homography("graf/H1to" + std::to_string(n) + "p");
            // Corners of img1 in its own pixels, in the order the tool prints them; another
            // starting corner or direction would compare the wrong pairs.
            const double corners[4][2] = {{0, 0}, {600, 0}, {600, 480}, {0, 480}};
            double error = 0;
            for (const auto& c : corners) {
                double x = 0, y = 0;
                lines >> x >> y;
                // The third row gives the perspective divisor. Corner (0, 0), for example, lands
                // at (h[2] / h[8], h[5] / h[8]).
                const double w = h[6] * c[0] + h[7] * c[1] + h[8];
                error += std::hypot(x - (h[0] * c[0] + h[1] * c[1] + h[2]) / w, y - (h[3] * c[0] + h[4] * c[1] + h[5]) / w);
            }
            // The limit is on the mean, so one corner may be further off: errors of 2, 2, 2 and 10
            // pixels give 4 and pass.
            EXPECT_LT(error / 4, 5.0) << "graf " << n;
        }
        // The third frame, the duck, does not show the target, so its verdict has no corners after
        // it.
        std::string frame, verdict;
        lines >> frame >> verdict;
        EXPECT_EQ(verdict, "none");
    }
}

TEST(VelmoTargetc, ScoreRanksAFeatureRichPictureAboveAGradientAndACheckerboard) {
    TempDir dir;
    // Grey rises from 0 at x = 0 to 255 at x = 639 and is the same in every row, which leaves no
    // corners to find.
    cv::Mat gradient(480, 640, CV_8U);
    for (int y = 0; y < gradient.rows; ++y)
        for (int x = 0; x < gradient.cols; ++x) gradient.at<uint8_t>(y, x) = static_cast<uint8_t>(x * 255 / 639);
    // Squares of 40 pixels, 16 across and 12 down: plenty of corners, but all alike.
    cv::Mat checkerboard(480, 640, CV_8U);
    for (int y = 0; y < checkerboard.rows; ++y)
        for (int x = 0; x < checkerboard.cols; ++x) checkerboard.at<uint8_t>(y, x) = ((x / 40 + y / 40) % 2) ? 230 : 20;
    ASSERT_TRUE(cv::imwrite(dir.file("gradient.png"), gradient));
    ASSERT_TRUE(cv::imwrite(dir.file("checkerboard.png"), checkerboard));
    // Takes a path already quoted for the shell. The value stays -1 unless the report starts with
    // "score: " and a number. EXPECT is used because ASSERT cannot return from a lambda that
    // yields a value.
    auto score = [&](const std::string& quotedPath, std::string* report) {
        const ToolRun run = targetc("score " + quotedPath, dir);
        EXPECT_EQ(run.code, 0) << run.all;
        *report = run.out;
        int value = -1;
        std::sscanf(run.out.c_str(), "score: %d", &value);
        return value;
    };
    std::string rich, plain, board;
    const int richScore = score(data("graf/img1.jpg"), &rich);
    const int plainScore = score("'" + dir.file("gradient.png") + "'", &plain);
    const int boardScore = score("'" + dir.file("checkerboard.png") + "'", &board);
    std::printf("graf %d, gradient %d, checkerboard %d\n%s%s%s", richScore, plainScore, boardScore, rich.c_str(), plain.c_str(), board.c_str());
    EXPECT_GE(richScore, 70);
    // With a rich score of 70 the other two may reach 29 at most.
    EXPECT_GT(richScore, plainScore + 40);
    EXPECT_GT(richScore, boardScore + 40);
    EXPECT_NE(plain.find("too few features"), std::string::npos);
    EXPECT_NE(board.find("repetitive pattern"), std::string::npos);
    // A small picture says so.
    std::string small;
    score(data("pictures/box.png"), &small);
    EXPECT_NE(small.find("too small"), std::string::npos) << small;
}

TEST(VelmoTargetc, HelpEverywhereAndClearErrors) {
    TempDir dir;
    for (const std::string command : {"", "compile ", "info ", "match ", "score "}) {
        const ToolRun help = targetc(command + "--help", dir);
        EXPECT_EQ(help.code, 0) << command;
        EXPECT_NE(help.out.find("Usage"), std::string::npos) << command;
    }
    EXPECT_NE(targetc("", dir).code, 0);
    const ToolRun missing = targetc("info '" + dir.file("none.etd") + "'", dir);
    // Exactly 1, so that a shell's 127 for a tool that did not start is not taken for a refusal.
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.all.find("none.etd"), std::string::npos);
    // Five bytes in all, so reading runs out of data.
    put(dir.file("bad.etd"), "VETD\x01");
    const ToolRun bad = targetc("info '" + dir.file("bad.etd") + "'", dir);
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.all.find("truncated"), std::string::npos) << bad.all;
    // A frame that cannot be read: the others are still matched, and the exit code says so.
    const ToolRun partly = targetc("match " + data("graf/img1.jpg") + " '" + dir.file("nothing.jpg") + "' " + data("graf/img2.jpg"), dir);
    EXPECT_EQ(partly.code, 1);
    // img2 comes after the unreadable frame, so finding it shows that the run went on.
    EXPECT_NE(partly.out.find("img2.jpg found"), std::string::npos) << partly.all;
    EXPECT_NE(partly.all.find("nothing.jpg"), std::string::npos);
}

// Files from outside: a progressive JPEG that asks for hours of decoding, and a valid target
// file whose name and keypoint octave are hostile.
TEST(VelmoTargetc, HostileFilesAreRefusedOrPrintedSafely) {
    TempDir dir;
    // Each scan covers 8192 * 8192 = 67,108,864 pixels, so 882 of them come to some 59 billion
    // pixel visits from a small file.
    const std::vector<uint8_t> scans = progressiveJpeg(8192, 8192, 882, false);
    // The size is passed explicitly because the JPEG's bytes can include zeros.
    put(dir.file("scans.jpg"), std::string_view(reinterpret_cast<const char*>(scans.data()), scans.size()));
    // Each command ends where the hostile file's path is appended: a picture to score, one to
    // compile, and a frame to match.
    for (const std::string& command : {std::string("score "), "compile -o '" + dir.file("x.etd") + "' ", "match " + data("graf/img1.jpg") + " "}) {
        const ToolRun run = targetc(command + "'" + dir.file("scans.jpg") + "'", dir);
        EXPECT_EQ(run.code, 1) << command;
        EXPECT_NE(run.all.find("scans.jpg: picture too costly to decode: 882 scans over 8192x8192"), std::string::npos)
            << command << run.all;
    }

    Result<cv::Mat> picture = tracking::loadPicture((dataDir() / "targets/pictures/box.png").string());
    ASSERT_TRUE(picture) << picture.message();
    // The name holds an escape sequence, a newline, a backslash, the control character U+009B in
    // UTF-8, a stray byte and a valid Chinese character. The literal is split before "6n" because
    // the 6 would otherwise be read as part of the hex escape.
    Result<tracking::ImageTarget> target = tracking::compileTarget(*picture, "Box\x1b[2J\nevil\\ \xc2\x9b" "6n \xff 盒", 0.1f);
    ASSERT_TRUE(target) << target.message();
    target->keypoints.front().octave = 0x7FFFFFFF;
    ASSERT_TRUE(tracking::writeTargetDataFile(dir.file("hostile.etd"), *target));
    const ToolRun info = targetc("info '" + dir.file("hostile.etd") + "'", dir);
    ASSERT_EQ(info.code, 0) << info.all;
    // The backslash is escaped too, so an escape the tool wrote cannot be confused with the same
    // text in a name. Valid printable UTF-8 passes unchanged.
    EXPECT_NE(info.out.find("name: Box\\x1b[2J\\x0aevil\\x5c \\u009b6n \\xff 盒\n"), std::string::npos) << info.out;
    // Both counts agree with the octave 2147483647 split at 100: remainder 47 plus one is 48,
    // quotient 21474836 plus one is 21474837.
    EXPECT_NE(info.out.find(" over 48 scales and 21474837 views\n"), std::string::npos) << info.out;
}

}  // namespace
}  // namespace velmo::test
