// The resumable downloader against a real HTTP server on loopback.
#include "downloads/HttpDownLoad.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/log.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HttpTestServer;
using test::ServeRule;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::HasSubstr;

// The generator's sequence is fixed by the standard, so equal size and seed give equal bytes. The
// fixture's body and kBody rely on this to match.
std::string patternBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The whole file in one read (the fault loop reads 100 files of 5 MB).
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<size_t>(fs::file_size(path)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Waits (bounded) for the worker to end; the downloads under test end in seconds.
bool waitFinished(const Downloader& http, std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!http.isFinished()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Polls any condition once per millisecond. It tests the condition before looking at the clock, so
// one that already holds succeeds at once, and running out of time is reported as false for the
// caller to assert on.
template <class Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A free loopback port with nothing listening on it.
int unusedPort() {
    auto server = std::make_unique<HttpTestServer>();
    // Read before the reset, since the server that knows the port is gone afterwards.
    const int port = server->port();
    server.reset();
    return port;
}

class HttpDownLoadTest : public ::testing::Test {
protected:
    // Has to happen here and not in a destructor of the fixture's members: workers still running
    // would otherwise use a server, folder or log that is being taken down.
    void TearDown() override { EXPECT_EQ(HttpDownLoad::stopAll(5s), 0) << "a worker outlived its test"; }

    std::string local() const { return dir.file("dl") + "/file.bin"; }
    // Keeps a missing file (nullopt) apart from an empty one, which the outcome cases need to tell
    // whether a failed download left anything behind.
    std::optional<std::string> localContent() const {
        if (!fs::exists(local())) return std::nullopt;
        return test::slurp(local());
    }
    void putLocal(std::string_view content) {
        fs::create_directories(dir.file("dl"));
        test::put(local(), content);
    }
    // The length query shows up among the server's requests too, so it is filtered out and the
    // checks on ranges see just the transfers.
    std::vector<test::SeenRequest> gets() const {
        std::vector<test::SeenRequest> found;
        for (const auto& r : server.requests()) {
            if (r.method == "GET") found.push_back(r);
        }
        return found;
    }

    // Runs one download of /file.bin to its end.
    struct Run {
        // False when the wait ran out of time; the other fields then hold whatever had been seen
        // up to that moment.
        bool finished = false;
        int callbacks = 0;
        std::vector<size_t> blocks;
        std::vector<float> progress;
    };
    Run download(HttpDownLoad& http, const std::string& path = "/file.bin") {
        // The counter and the block lists live on the heap, shared with the callbacks. If the wait
        // below times out, the worker can still call them after this function has returned.
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto blocks = std::make_shared<std::pair<std::mutex, Run>>();
        // Set before the download starts, so the first block cannot slip past. It runs while the
        // test thread may be reading, hence the mutex on both sides.
        http.setBlockObserver([blocks](size_t bytes, float progress) {
            std::lock_guard lock(blocks->first);
            blocks->second.blocks.push_back(bytes);
            blocks->second.progress.push_back(progress);
        });
        http.DownLoad(server.url(path), dir.file("dl"), "file.bin", [calls] { ++*calls; }, ThreadPriority::normal);
        Run run;
        run.finished = waitFinished(http);
        // Copies the lists under the lock instead of handing out the shared ones.
        std::lock_guard lock(blocks->first);
        run.blocks = blocks->second.blocks;
        run.progress = blocks->second.progress;
        run.callbacks = calls->load();
        return run;
    }

    TempDir dir;
    HttpTestServer server;
    LogCapture log;
    const std::string body = patternBytes(3000, 7);
};

TEST_F(HttpDownLoadTest, FreshDownloadWritesBlocksAndPublishesProgress) {
    server.serve("/file.bin", {.body = std::make_shared<const std::string>(body)});
    HttpDownLoad http;
    const Run run = download(http);
    ASSERT_TRUE(run.finished);
    // 3000 bytes split into blocks of 1024 leave 3000 - 2048 = 952 for the last. Progress after
    // each is 1024/3000, 2048/3000 and 1.
    EXPECT_THAT(run.blocks, ElementsAre(1024, 1024, 952));
    EXPECT_THAT(run.progress, ElementsAre(FloatNear(0.341333f, 1e-5f), FloatNear(0.682667f, 1e-5f), 1.0f));
    EXPECT_TRUE(http.isDone());
    EXPECT_FALSE(http.isFailed());
    EXPECT_EQ(http.progress(), 1.0f);
    EXPECT_EQ(run.callbacks, 1);
    EXPECT_EQ(localContent(), body);
    ASSERT_EQ(gets().size(), 1u);
    // With the length known from the query, even a fresh download asks for a range, starting at 0.
    // The cases where the query gives no length send a plain GET instead.
    EXPECT_EQ(gets()[0].range, "bytes=0-");
    EXPECT_EQ(gets()[0].userAgent, "velmo/3.0.6");
    EXPECT_EQ(log.count("耗时: "), 1u);
    EXPECT_EQ(log.count("download finished"), 1u);
}

TEST_F(HttpDownLoadTest, ResumeAppendsTheMissingTail) {
    server.serve("/file.bin", {.body = std::make_shared<const std::string>(body)});
    putLocal(body.substr(0, 1000));
    HttpDownLoad http;
    const Run run = download(http);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(gets().size(), 1u);
    EXPECT_EQ(gets()[0].range, "bytes=1000-");
    ASSERT_FALSE(run.progress.empty());
    // Progress counts the bytes already on disk: 1000 plus the first new block of 1024 gives 2024
    // of 3000, about 0.675.
    EXPECT_THAT(run.progress.front(), FloatNear(2024.0f / 3000.0f, 1e-6f));
    EXPECT_EQ(localContent(), body);
    EXPECT_EQ(run.callbacks, 1);
}

// Outcomes by what the server does and what is on disk before.
struct OutcomeCase {
    const char* name;
    ServeRule rule;
    std::optional<std::string> before;  // local file before the download
    // Complete means the callback ran and progress is 1. Incomplete means the connection ended
    // early, which is neither done nor failed, so a later download can carry on. Failed comes with
    // an error text.
    enum { complete, incomplete, failed } outcome;
    std::optional<std::string> after;   // local file after (nullopt: no file)
    // An empty list means no GET was sent; a nullopt inside the list means a GET that carried no
    // Range header.
    std::vector<std::optional<std::string>> getRanges;  // Range header of each GET
    const char* errorPart = "";
};

// Objects at namespace scope are initialised in the order they are written, so this must stay
// above kShared and kPrefix, which copy from it.
std::string kBody = patternBytes(3000, 7);
std::shared_ptr<const std::string> kShared = std::make_shared<const std::string>(kBody);

class DownloadOutcomeTest : public HttpDownLoadTest, public ::testing::WithParamInterface<OutcomeCase> {};

// Runs a single download against the case's server rule and compares everything visible
// afterwards: the state, the callback count, the log, the file, the folder and the ranges asked
// for. An incomplete download still logs its normal end, while a failed one logs the failure
// instead.
TEST_P(DownloadOutcomeTest, EndsAsExpected) {
    const OutcomeCase& c = GetParam();
    server.serve("/file.bin", c.rule);
    if (c.before) putLocal(*c.before);
    HttpDownLoad http;
    const Run run = download(http);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(http.isDone(), c.outcome == OutcomeCase::complete);
    EXPECT_EQ(http.isFailed(), c.outcome == OutcomeCase::failed) << http.error();
    EXPECT_EQ(run.callbacks, c.outcome == OutcomeCase::complete ? 1 : 0);
    if (c.outcome == OutcomeCase::complete) {
        EXPECT_EQ(http.progress(), 1.0f);
    } else {
        EXPECT_LT(http.progress(), 1.0f);
    }
    if (c.outcome == OutcomeCase::failed) {
        EXPECT_THAT(http.error(), HasSubstr(c.errorPart));
        EXPECT_TRUE(log.contains("download failed: " + server.url("/file.bin")));
        EXPECT_FALSE(log.contains("download finished"));
    } else {
        EXPECT_EQ(log.count("耗时: "), 1u);
        EXPECT_EQ(log.count("download finished"), 1u);
    }
    EXPECT_EQ(localContent(), c.after);
    // Nothing else is left in the folder (a download that started over writes beside the file).
    if (fs::exists(dir.file("dl"))) {
        // A download that starts over uses a second file, which must be gone whether it replaced
        // the old file or was given up.
        EXPECT_EQ(test::entries(dir.file("dl")), c.after ? std::vector<std::string>{"file.bin"} : std::vector<std::string>{});
    }
    std::vector<std::optional<std::string>> ranges;
    for (const auto& r : gets()) ranges.push_back(r.range);
    EXPECT_EQ(ranges, c.getRanges);
}

const std::string kPrefix = kBody.substr(0, 1000);
// As long as the good prefix but with other content. If the server ignores the range and sends the
// whole file, appending or keeping these bytes would show up in the result.
const std::string kWrongPrefix(1000, 'x');

// Some expected values follow from sums. A resume from 1000 bytes that is cut after 1500 more
// leaves 2500. With 3000 bytes on disk and no length from the query, the request from 3000 is
// answered with 416: if the server's total is 3000 the file is complete, if it claims 5000 the
// download fails and the file stays. The 404 and 500 cases expect no GET because the length query
// already fails. A fresh or resumed file keeps the bytes of an early end, whereas a start-over
// keeps the old file until the new one is whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadOutcomeTest,
    ::testing::Values(
        OutcomeCase{"AsLongAsTheServers", {.body = kShared}, kBody, OutcomeCase::complete, kBody, {}},
        OutcomeCase{"LongerStartsOver", {.body = kShared}, kBody + "tail", OutcomeCase::complete, kBody, {"bytes=0-"}},
        OutcomeCase{"RangeIgnoredStartsOver", {.body = kShared, .honourRange = false}, kWrongPrefix,
                    OutcomeCase::complete, kBody, {"bytes=1000-"}},
        OutcomeCase{"NoLengthFreshPlainGet", {.body = kShared, .headContentLength = false}, std::nullopt,
                    OutcomeCase::complete, kBody, {std::nullopt}},
        OutcomeCase{"NoLengthResumes", {.body = kShared, .headContentLength = false}, kPrefix, OutcomeCase::complete,
                    kBody, {"bytes=1000-"}},
        OutcomeCase{"NoLengthAnywhereEndsNormally",
                    {.body = kShared, .headContentLength = false, .getContentLength = false}, std::nullopt,
                    OutcomeCase::complete, kBody, {std::nullopt}},
        OutcomeCase{"NoLengthCompleteFileBy416", {.body = kShared, .headContentLength = false}, kBody,
                    OutcomeCase::complete, kBody, {"bytes=3000-"}},
        OutcomeCase{"EarlyEndKeepsEveryByte", {.body = kShared, .dropAfter = 2000}, std::nullopt,
                    OutcomeCase::incomplete, kBody.substr(0, 2000), {"bytes=0-"}},
        OutcomeCase{"EarlyEndOfResume", {.body = kShared, .dropAfter = 1500}, kPrefix, OutcomeCase::incomplete,
                    kBody.substr(0, 2500), {"bytes=1000-"}},
        OutcomeCase{"NotFoundLeavesNoFile", {.body = kShared, .status = 404}, std::nullopt, OutcomeCase::failed,
                    std::nullopt, {}, "HTTP 404"},
        OutcomeCase{"ServerErrorKeepsThePartialFile", {.body = kShared, .status = 500}, kPrefix,
                    OutcomeCase::failed, kPrefix, {}, "HTTP 500"},
        OutcomeCase{"Range416ForAShortFileWritesNothing",
                    {.body = kShared, .headContentLength = false, .claimedLength = 5000}, kBody, OutcomeCase::failed,
                    kBody, {"bytes=3000-"}, "HTTP 416"},
        OutcomeCase{"StallFailsAfterTheReadTimeOut", {.body = kShared, .stallAfter = 1024, .stallMs = 3500},
                    std::nullopt, OutcomeCase::failed, kBody.substr(0, 1024), {"bytes=0-"}, "no data for 2000 ms"},
        // Starting over replaces the old file only with a complete new one.
        OutcomeCase{"StartOverThatEndsEarlyKeepsTheOldFile", {.body = kShared, .dropAfter = 1000}, kBody + "tail",
                    OutcomeCase::incomplete, kBody + "tail", {"bytes=0-"}},
        OutcomeCase{"RangeIgnoredThatEndsEarlyKeepsTheOldFile", {.body = kShared, .honourRange = false, .dropAfter = 1500},
                    kWrongPrefix, OutcomeCase::incomplete, kWrongPrefix, {"bytes=1000-"}},
        // Answers that contradict themselves or each other keep the file as it was.
        OutcomeCase{"BodyLongerThanTheQueryAnnounced",
                    {.body = kShared, .getContentLength = false, .honourRange = false, .claimedLength = 2000}, std::nullopt,
                    OutcomeCase::failed, std::nullopt, {"bytes=0-"}, "more than the 2000 bytes it announced"},
        OutcomeCase{"BodyLongerThanAnnouncedAfterAResume",
                    {.body = kShared, .getContentLength = false, .honourRange = false, .claimedLength = 2000}, kPrefix,
                    OutcomeCase::failed, kPrefix, {"bytes=1000-"}, "more than the 2000 bytes it announced"},
        OutcomeCase{"RangeTotalDisagreesWithTheQuery", {.body = kShared, .claimedLength = 100000}, kPrefix,
                    OutcomeCase::failed, kPrefix, {"bytes=1000-"}, "the file 100000 bytes, the download's answer 3000"},
        OutcomeCase{"ContentLengthDisagreesWithTheQuery", {.body = kShared, .honourRange = false, .claimedLength = 100000},
                    std::nullopt, OutcomeCase::failed, std::nullopt, {"bytes=0-"}, "the file 100000 bytes"},
        OutcomeCase{"TwoDifferentContentLengths", {.body = kShared, .headContentLength = false, .getHeaders = "Content-Length: 10\r\n"},
                    kPrefix, OutcomeCase::failed, kPrefix, {"bytes=1000-"}, "two different Content-Length headers"},
        // A server that does not answer HEAD still serves the file by GET.
        OutcomeCase{"HeadNotAllowedPlainGet", {.body = kShared, .headStatus = 405}, std::nullopt, OutcomeCase::complete, kBody,
                    {std::nullopt}},
        OutcomeCase{"HeadNotImplementedResumes", {.body = kShared, .headStatus = 501}, kPrefix, OutcomeCase::complete, kBody,
                    {"bytes=1000-"}}),
    [](const ::testing::TestParamInfo<OutcomeCase>& param) { return std::string(param.param.name); });

// Something planted at the file's path in the downloads folder is never written through.
TEST_F(HttpDownLoadTest, OnlyARegularFileIsWrittenAtThePath) {
    server.serve("/file.bin", {.body = kShared});
    const std::string outside = dir.file("outside.txt");
    // Known content outside the folder; if a download followed the link, this text would change.
    test::put(outside, "precious");
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* problem;
    };
    // The link to nowhere matters as much as the one to a real file, because opening it for
    // creation would make its target. The pipe has no process at its other end, where a plain
    // blocking open would hang.
    const Case cases[] = {
        {"a link to a file outside", [&] { fs::create_symlink(outside, local()); }, "a symbolic link, not a regular file"},
        {"a link to nowhere", [&] { fs::create_symlink(dir.file("nowhere"), local()); }, "a symbolic link, not a regular file"},
        {"a folder", [&] { fs::create_directory(local()); }, "Is a directory"},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(local().c_str(), 0600), 0); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        // What a case plants is meant to survive its download, so the folder is rebuilt before the
        // next one.
        fs::remove_all(dir.file("dl"));
        fs::create_directories(dir.file("dl"));
        c.plant();
        HttpDownLoad http;
        download(http);
        EXPECT_TRUE(http.isFailed()) << c.name;
        EXPECT_THAT(http.error(), HasSubstr(c.problem)) << c.name;
        EXPECT_EQ(test::slurp(outside), "precious") << c.name;
        EXPECT_FALSE(fs::exists(dir.file("nowhere"))) << c.name;
        // Looks at the entry itself without following it; a plain exists would report the link to
        // nowhere as missing.
        EXPECT_TRUE(fs::exists(fs::symlink_status(local()))) << c.name << ": what was planted stays";
    }
    // The path is rejected before the body is requested, so none of the cases reaches a GET.
    EXPECT_TRUE(gets().empty());
}

TEST_F(HttpDownLoadTest, UnreachableServerFailsAtTheLengthQuery) {
    HttpDownLoad http;
    http.DownLoad("http://127.0.0.1:" + std::to_string(unusedPort()) + "/file.bin", dir.file("dl"), "file.bin", nullptr,
                  ThreadPriority::normal);
    // The query fails before any body is requested, so progress stays 0, no file is made, and
    // neither of the two lines of a normal end is logged.
    ASSERT_TRUE(waitFinished(http));
    EXPECT_TRUE(http.isFailed());
    EXPECT_FALSE(http.isDone());
    EXPECT_EQ(http.progress(), 0.0f);
    EXPECT_FALSE(log.contains("耗时: "));
    EXPECT_FALSE(log.contains("download finished"));
    EXPECT_FALSE(fs::exists(local())) << "no empty file left behind";
}

TEST_F(HttpDownLoadTest, OnlyHttpUrlsAreFetchedRedirectsIncluded) {
    server.serve("/file.bin", {.body = std::make_shared<const std::string>(body)});
    // The same restriction is tried in three places: a redirect to another http address is
    // followed, a redirect to a file address fails, and a file address given directly fails with
    // the scheme message.
    server.serve("/moved", {.redirectTo = server.url("/file.bin")});
    server.serve("/to-file", {.redirectTo = "file:///etc/passwd"});
    {
        HttpDownLoad http;
        download(http, "/moved");
        EXPECT_TRUE(http.isDone());
        EXPECT_EQ(localContent(), body);
    }
    // Clears the result of the good redirect, so that finding no file after the next download
    // means something.
    fs::remove(local());
    {
        HttpDownLoad http;
        download(http, "/to-file");
        EXPECT_TRUE(http.isFailed());
        EXPECT_FALSE(fs::exists(local()));
    }
    HttpDownLoad http;
    http.DownLoad("file:///etc/passwd", dir.file("dl"), "file.bin", nullptr, ThreadPriority::normal);
    ASSERT_TRUE(waitFinished(http));
    EXPECT_TRUE(http.isFailed());
    EXPECT_THAT(http.error(), HasSubstr("only http and https"));
}

TEST_F(HttpDownLoadTest, UnsafeFileNamesAreRefusedBeforeAnyWorker) {
    server.serve("/file.bin", {.body = std::make_shared<const std::string>(body)});
    // Covers both kinds of slash, the two dot names, an embedded zero byte and the empty name. The
    // length 3 is passed explicitly because a literal converted without it would stop at the zero
    // byte and become a plain "a".
    for (const std::string& name : {std::string("a/b"), std::string(".."), std::string("."), std::string("a\\b"),
                                   std::string("a\0b", 3), std::string()}) {
        HttpDownLoad http;
        http.DownLoad(server.url("/file.bin"), dir.file("dl"), name, nullptr, ThreadPriority::normal);
        // Checked without waiting: a refusal is settled inside DownLoad itself, with no request
        // sent and no folder created.
        EXPECT_TRUE(http.isFinished()) << name;
        EXPECT_TRUE(http.isFailed()) << name;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(dir.file("dl")));
    EXPECT_EQ(log.count("download refused: "), 6u);
}

TEST_F(HttpDownLoadTest, OneWriterPerFileAndPerObject) {
    // Six chunks with 20 ms between them keep the first download running while the calls below are
    // made.
    server.serve("/file.bin", {.body = std::make_shared<const std::string>(body), .chunkBytes = 512, .chunkDelayMs = 20});
    HttpDownLoad first;
    first.DownLoad(server.url("/file.bin"), dir.file("dl"), "file.bin", nullptr, ThreadPriority::normal);
    // A second call on a busy object is logged and otherwise ignored; the first transfer goes on
    // and still ends as done.
    first.DownLoad(server.url("/file.bin"), dir.file("dl"), "file.bin", nullptr, ThreadPriority::normal);
    EXPECT_TRUE(log.contains("this download is still running"));
    HttpDownLoad second;
    // The same file spelt differently is still the same file.
    second.DownLoad(server.url("/file.bin"), dir.file("dl") + "/.", "file.bin", nullptr, ThreadPriority::normal);
    // Another object asking for the same file fails at once, without a wait. The "/." in the
    // folder shows that the comparison is not made on the text of the path.
    EXPECT_TRUE(second.isFailed());
    EXPECT_THAT(second.error(), HasSubstr("being downloaded already"));
    ASSERT_TRUE(waitFinished(first));
    EXPECT_TRUE(first.isDone());
    EXPECT_EQ(localContent(), body);
}

TEST_F(HttpDownLoadTest, CloseMidTransferThenResume) {
    const std::string big = patternBytes(200 * 1024, 3);
    // 200 KiB in 4 KiB chunks, 5 ms apart, makes 50 chunks and roughly a quarter of a second,
    // which leaves time to close in the middle.
    server.serve("/file.bin", {.body = std::make_shared<const std::string>(big), .chunkBytes = 4096, .chunkDelayMs = 5});
    {
        HttpDownLoad http;
        auto calls = std::make_shared<std::atomic<int>>(0);
        http.DownLoad(server.url("/file.bin"), dir.file("dl"), "file.bin", [calls] { ++*calls; }, ThreadPriority::normal);
        ASSERT_TRUE(waitUntil([&] { return http.progress() > 0.1f; }));
        http.Close();
        // Close asks the worker to stop, so its end is awaited before the states and the file are
        // read. A closed download counts as neither done nor failed and does not call back.
        ASSERT_TRUE(waitFinished(http));
        EXPECT_FALSE(http.isDone());
        EXPECT_FALSE(http.isFailed());
        EXPECT_LT(http.progress(), 1.0f);
        EXPECT_EQ(*calls, 0);
        EXPECT_TRUE(log.contains("download finished"));
    }
    const std::string partial = *localContent();
    ASSERT_LT(partial.size(), big.size());
    // The worker stops between blocks, so the size is a multiple of the block size. Together with
    // the prefix check below, this is what makes the file's length a valid offset to resume from.
    EXPECT_EQ(partial.size() % HttpDownLoad::kBlockSize, 0u) << "whole blocks only";
    EXPECT_EQ(partial, big.substr(0, partial.size()));
    server.serve("/file.bin", {.body = std::make_shared<const std::string>(big)});
    // Without this the first recorded GET would be that of the closed download, and the range
    // check would look at the wrong request.
    server.clearRequests();
    HttpDownLoad again;
    download(again);
    EXPECT_TRUE(again.isDone());
    EXPECT_EQ(gets().at(0).range, "bytes=" + std::to_string(partial.size()) + "-");
    EXPECT_EQ(localContent(), big);
}

TEST_F(HttpDownLoadTest, DestroyedObjectAndStopAllEndTheWorkers) {
    // The stall of 10 s is longer than the 2000 ms read time-out, so a worker that ignored the
    // stop would end as failed. Two paths and two names are used because one file can have just
    // one download at a time.
    server.serve("/file.bin", {.body = std::make_shared<const std::string>(body), .stallAfter = 1024, .stallMs = 10000});
    server.serve("/other.bin", {.body = std::make_shared<const std::string>(body), .stallAfter = 1024, .stallMs = 10000});
    // Shared ownership, because a worker may still hold its callback after the object that started
    // it has left the scope.
    auto calls = std::make_shared<std::atomic<int>>(0);
    {
        // Destroyed at the end of the block right after starting, without Close, so its worker is
        // left for the destructor and stopAll to end.
        HttpDownLoad http;
        http.DownLoad(server.url("/file.bin"), dir.file("dl"), "file.bin", [calls] { ++*calls; }, ThreadPriority::normal);
    }
    HttpDownLoad kept;
    kept.DownLoad(server.url("/other.bin"), dir.file("dl"), "other.bin", [calls] { ++*calls; }, ThreadPriority::normal);
    // Progress above zero shows that the first 1024 bytes are in and the worker now sits in the
    // stall, which is the state the stop has to break.
    ASSERT_TRUE(waitUntil([&] { return kept.progress() > 0.0f; }));
    // The stop ends them, not the stall's time-out: that would end the kept one as failed.
    EXPECT_EQ(HttpDownLoad::stopAll(20s), 0);
    EXPECT_TRUE(kept.isFinished());
    EXPECT_FALSE(kept.isDone());
    EXPECT_FALSE(kept.isFailed()) << kept.error();
    EXPECT_EQ(*calls, 0);
}

TEST_F(HttpDownLoadTest, OffsetsPast2GiBTravelAs64Bits) {
    // A sparse local file of 3 GiB + 5 bytes; the server claims 5 bytes more.
    constexpr int64_t size = (int64_t{3} << 30) + 5;
    putLocal("");
    // Grows the empty file to 3221225477 bytes without writing them. That is above 2147483647, so
    // an offset squeezed into 32 signed bits would turn negative in the Range header.
    fs::resize_file(local(), static_cast<uintmax_t>(size));
    // Claiming 5 bytes more than are on disk makes the local file look partial, so a resume is
    // tried. The real body has just 3000 bytes and cannot serve that offset, which is why the
    // download then fails.
    server.serve("/file.bin", {.body = std::make_shared<const std::string>(body), .claimedLength = size + 5});
    HttpDownLoad http;
    download(http);
    ASSERT_EQ(gets().size(), 1u);
    EXPECT_EQ(gets()[0].range, "bytes=" + std::to_string(size) + "-");
    EXPECT_TRUE(http.isFailed());
    EXPECT_EQ(fs::file_size(local()), static_cast<uintmax_t>(size)) << "a refused range writes nothing";
}

TEST_F(HttpDownLoadTest, ThrowingCallbackIsCaught) {
    server.serve("/file.bin", {.body = std::make_shared<const std::string>(body)});
    HttpDownLoad http;
    // An exception that left a thread's function would end the whole program. The file is already
    // complete when the callback runs, so the download still counts as done and logs its normal
    // end.
    http.DownLoad(server.url("/file.bin"), dir.file("dl"), "file.bin", [] { throw std::runtime_error("boom"); },
                  ThreadPriority::normal);
    ASSERT_TRUE(waitFinished(http));
    EXPECT_TRUE(http.isDone());
    EXPECT_TRUE(log.contains("download callback failed: "));
    EXPECT_TRUE(log.contains("download finished"));
}

// Each round: a 5 MB file whose connection drops at a random offset, resumed by new
// HttpDownLoads (themselves dropped half of the time) until it is complete.
TEST_F(HttpDownLoadTest, DroppedConnectionsResumeToTheExactFile) {
    const std::string big = patternBytes(5 * 1024 * 1024, 11);
    const auto shared = std::make_shared<const std::string>(big);
    // A fixed seed makes the drop points repeat from run to run, so a failing round can be
    // reproduced.
    std::mt19937 random(2024);
    constexpr int kRounds = 100;
    int resumes = 0;
    for (int round = 0; round < kRounds; ++round) {
        fs::remove(local());
        bool complete = false;
        for (int attempt = 0; attempt < 10 && !complete; ++attempt) {
            // Bytes kept from earlier attempts. The next drop is drawn from the remainder, because
            // the server counts it from the start of its answer and not from the start of the
            // file.
            const int64_t have = fs::exists(local()) ? static_cast<int64_t>(fs::file_size(local())) : 0;
            ServeRule rule{.body = shared};
            // The first attempt is cut without exception, so a round needs at least one resume;
            // later ones are cut about half of the time.
            if (attempt == 0 || random() % 2 == 0) {
                // The remainder of the division is at most one less than the bytes still missing,
                // so the cut falls before the end. The divisor is not zero, because a whole file
                // would have ended the loop.
                rule.dropAfter = static_cast<int64_t>(random() % static_cast<uint32_t>(big.size() - have));
                rule.dropTimes = 1;
            }
            server.serve("/file.bin", rule);
            HttpDownLoad http;
            http.DownLoad(server.url("/file.bin"), dir.file("dl"), "file.bin", nullptr, ThreadPriority::normal);
            ASSERT_TRUE(waitFinished(http)) << "round " << round;
            // A dropped connection is an early end and not a failure; done tells whether the file
            // is whole.
            ASSERT_FALSE(http.isFailed()) << http.error();
            complete = http.isDone();
            resumes += attempt > 0 ? 1 : 0;
        }
        ASSERT_TRUE(complete) << "round " << round;
        const std::string got = readFile(local());
        // Comparing hashes first, and then the content inside ASSERT_TRUE, keeps a mismatch from
        // printing two strings of 5 MB.
        ASSERT_EQ(std::hash<std::string>{}(got), std::hash<std::string>{}(big)) << "round " << round;
        ASSERT_TRUE(got == big) << "round " << round;
    }
    // Each of the 100 rounds has its first attempt cut and so adds one resume or more; fewer would
    // mean the drops did not happen.
    EXPECT_GE(resumes, kRounds);
}

}  // namespace
}  // namespace velmo
