// The HTTP client against the loopback test server, with short time-outs.
#include "platform/http/http_client.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/http_test_server.h"
#include "support/test_support.h"

namespace velmo::http {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::ServeRule;
using ::testing::HasSubstr;

TEST(ContentRangeTest, ParsesTheForms) {
    struct Case {
        const char* text;
        std::optional<int64_t> first, last, total;
        bool valid;
    };
    // Both offsets are inclusive: with a total of 10 the last valid one is 9, so 0-10/10 is
    // refused. The 3221225472 row needs more than 32 bits, and the number made of twenty nines
    // does not fit int64_t.
    const Case cases[] = {
        {"bytes 0-99/200", 0, 99, 200, true},
        {"bytes 100-199/*", 100, 199, std::nullopt, true},
        {"bytes */3000", std::nullopt, std::nullopt, 3000, true},
        {" bytes 3221225472-3221225476/3221225477 ", 3221225472, 3221225476, 3221225477, true},
        {"bytes 5-2/10", {}, {}, {}, false},
        {"bytes 0-10/10", {}, {}, {}, false},
        {"bytes */*", {}, {}, {}, false},
        {"bytes -1-5/10", {}, {}, {}, false},
        {"items 0-1/2", {}, {}, {}, false},
        {"bytes 0-99", {}, {}, {}, false},
        {"bytes 0-99999999999999999999/1", {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        const std::optional<ContentRange> range = parseContentRange(c.text);
        ASSERT_EQ(range.has_value(), c.valid) << c.text;
        // The assertion above has matched the outcome to the row, so an empty result here is an
        // expected refusal with no fields to compare.
        if (!range) continue;
        EXPECT_EQ(range->first, c.first) << c.text;
        EXPECT_EQ(range->last, c.last) << c.text;
        EXPECT_EQ(range->total, c.total) << c.text;
    }
}

TEST(HttpUrlTest, OnlyHttpAndHttps) {
    EXPECT_TRUE(isHttpUrl("http://a/b"));
    EXPECT_TRUE(isHttpUrl("HTTPS://a/b"));
    EXPECT_FALSE(isHttpUrl("file:///etc/passwd"));
    EXPECT_FALSE(isHttpUrl("ftp://a/b"));
    EXPECT_FALSE(isHttpUrl("/local/path"));
}

class HttpClientTest : public ::testing::Test {
protected:
    // The first number limits the wait for the response head and the second the gap between pieces
    // of data, both in milliseconds. The server delays in the time-out test must stay well above
    // them.
    RequestOptions quick() const {
        RequestOptions options;
        options.timeouts = {300, 200};
        return options;
    }
    // Appends to body without clearing it, so calls that share one string add up. The body handler
    // returns true to keep the transfer going; stopping early is left to onHead.
    Result<Transfer> fetch(const std::string& path, std::optional<int64_t> from, const RequestOptions& options,
                           std::string& body, HeadHandler onHead = {}) {
        return get(server.url(path), from, options, onHead, [&](std::span<const uint8_t> bytes) {
            body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return true;
        });
    }

    HttpTestServer server;
    // 5003 bytes in total: a range that starts at 5000 yields exactly "end".
    const std::shared_ptr<const std::string> content = std::make_shared<const std::string>(std::string(5000, 'c') + "end");
};

TEST_F(HttpClientTest, HeadAndRangedGet) {
    server.serve("/f", {.body = content});
    server.serve("/moved", {.redirectTo = server.url("/f")});
    // The new variable is already in scope in its own initializer and hides the function, so the
    // call has to be qualified. The reported head is that of the redirect's target, with status
    // 200 and the URL of /f.
    Result<ResponseHead> head = http::head(server.url("/moved"));
    ASSERT_TRUE(head) << head.message();
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->contentLength, 5003);
    EXPECT_EQ(head->url, server.url("/f"));

    std::string body;
    std::optional<ResponseHead> seen;
    Result<Transfer> transfer = fetch("/f", 5000, {}, body, [&](const ResponseHead& h) {
        seen = h;
        return true;
    });
    ASSERT_TRUE(transfer) << transfer.message();
    EXPECT_EQ(transfer->end, BodyEnd::complete);
    EXPECT_EQ(body, "end");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->status, 206);
    ASSERT_TRUE(seen->contentRange);
    EXPECT_EQ(seen->contentRange->first, 5000);
    EXPECT_EQ(seen->contentRange->total, 5003);
    for (const auto& request : server.requests()) EXPECT_EQ(request.userAgent, "velmo/3.0.6");
    // The range is sent open-ended, with no last offset, and the 206 reply then names 5000 as its
    // first byte and 5003 as the total.
    EXPECT_EQ(server.requests().back().range, "bytes=5000-");
}

TEST_F(HttpClientTest, EndsOfATransfer) {
    server.serve("/early", {.body = content, .dropAfter = 100});
    server.serve("/missing-status", {.body = content, .status = 404});
    std::string body;
    // The server drops the connection after 100 of the 5003 bytes. That counts as a successful
    // result with an early end, so the caller keeps the head and the bytes that arrived.
    Result<Transfer> early = fetch("/early", std::nullopt, {}, body);
    ASSERT_TRUE(early) << early.message();
    EXPECT_EQ(early->end, BodyEnd::early);
    EXPECT_EQ(body.size(), 100u);

    Result<Transfer> status = fetch("/missing-status", std::nullopt, {}, body, [](const ResponseHead& h) {
        return h.status < 400;
    });
    ASSERT_TRUE(status) << "an HTTP status is the caller's to judge";
    EXPECT_EQ(status->end, BodyEnd::stopped);
    EXPECT_EQ(status->head.status, 404);

    // An exception from a handler has to come back as a failed result carrying its text, not
    // escape from get(). The lambda needs its explicit return type: a body that just throws would
    // deduce void.
    Result<Transfer> throwing = fetch("/early", std::nullopt, {}, body, [](const ResponseHead&) -> bool {
        throw std::runtime_error("bad handler");
    });
    ASSERT_FALSE(throwing);
    EXPECT_THAT(throwing.message(), HasSubstr("bad handler"));
}

// Each ending is told by what ended it, not by a clock: without the time-out or the cancel
// each of these requests would succeed once the server's pause is over.
TEST_F(HttpClientTest, TimeOutsAndCancellation) {
    server.serve("/late", {.body = content, .headDelayMs = 2000});
    server.serve("/stall", {.body = content, .stallAfter = 100, .stallMs = 2000});
    std::string body;
    Result<Transfer> late = fetch("/late", std::nullopt, quick(), body);
    ASSERT_FALSE(late);
    EXPECT_THAT(late.message(), HasSubstr("no response within 300 ms"));

    Result<Transfer> stall = fetch("/stall", std::nullopt, quick(), body);
    ASSERT_FALSE(stall);
    EXPECT_THAT(stall.message(), HasSubstr("no data for 200 ms"));
    // The string is shared with the /late request, so exactly 100 bytes also shows that the
    // timed-out request delivered nothing.
    EXPECT_EQ(body.size(), 100u);

    // Cancelled from the body handler's thread once the first bytes are in, during the stall.
    std::atomic<bool> cancel{false};
    RequestOptions options;
    options.cancel = &cancel;
    // Both limits are longer than the 2000 ms stall, so neither can end this transfer before the
    // flag does.
    options.timeouts = {5000, 5000};
    size_t received = 0;
    // Calls get() directly because the handler must set the flag. It still returns true, so the
    // ending has to be reported as cancelled and not as stopped by the handler.
    Result<Transfer> cancelled = get(server.url("/stall"), std::nullopt, options, {}, [&](std::span<const uint8_t> bytes) {
        received += bytes.size();
        cancel = true;
        return true;
    });
    ASSERT_TRUE(cancelled) << cancelled.message();
    EXPECT_EQ(cancelled->end, BodyEnd::cancelled);
    EXPECT_EQ(received, 100u);
}

TEST_F(HttpClientTest, TwoDifferentContentLengthsAreRefused) {
    // The extra header disagrees with the real length of 5003, while the one for /twice repeats
    // it. The conflict must be refused before a byte reaches the body handler.
    server.serve("/two", {.body = content, .getHeaders = "Content-Length: 10\r\n"});
    server.serve("/twice", {.body = content, .getHeaders = "Content-Length: 5003\r\n"});
    std::string body;
    Result<Transfer> two = fetch("/two", std::nullopt, {}, body);
    ASSERT_FALSE(two);
    EXPECT_THAT(two.message(), HasSubstr("two different Content-Length headers"));
    EXPECT_TRUE(body.empty());
    Result<Transfer> twice = fetch("/twice", std::nullopt, {}, body);
    ASSERT_TRUE(twice) << "the same length twice is one length: " << twice.message();
    EXPECT_EQ(body, *content);
}

TEST_F(HttpClientTest, RedirectsAreLimitedAndStayOnHttp) {
    // This path redirects to itself, so without a limit on redirects the request would never end.
    server.serve("/loop", {.redirectTo = server.url("/loop")});
    server.serve("/away", {.redirectTo = "ftp://127.0.0.1/x"});
    Result<ResponseHead> loop = http::head(server.url("/loop"));
    ASSERT_FALSE(loop);
    std::string body;
    Result<Transfer> away = fetch("/away", std::nullopt, {}, body);
    ASSERT_FALSE(away);
    EXPECT_TRUE(body.empty());
    // Counted after the redirect requests, so an unchanged number shows that the file URL was
    // refused without contacting the server.
    const size_t before = server.requests().size();
    ASSERT_FALSE(http::head("file:///etc/passwd"));
    EXPECT_EQ(server.requests().size(), before);
}

// An HTTPS server on loopback: `openssl s_server -www` with a certificate made for the test
// (port chosen by the system, read from what the server prints).
class TlsServer {
public:
    // Makes a self-signed certificate, starts the server and waits until its port is known.
    // Failure is not thrown: port() stays 0, which the test has to check before it builds a URL.
    explicit TlsServer(const test::TempDir& dir) : cert_(dir.file("cert.pem")), out_(dir.file("server.txt")) {
        const std::string key = dir.file("key.pem");
        const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" +
                                 key + "' -out '" + cert_ + "' -days 2 -subj /CN=127.0.0.1 " +
                                 "-addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // File actions run in the order they were added. Descriptor 1 must already point at the
        // output file here, or stderr would follow the parent's stdout instead.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // argv below holds pointers into these strings, so the vector must stay unchanged and
        // alive until the spawn call. Port 0 lets the system choose, and the server exits by
        // itself after ten connections.
        std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert_, "-key", key,
                                         "-www", "-naccept", "10"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The call returns an error number and may leave the pid unspecified on failure, so it is
        // reset to the value that the wait loop and the destructor test for.
        if (posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Polls for at most 500 times 10 ms, about five seconds. The output is reopened and read
        // from the start on each pass.
        for (int i = 0; i < 500 && pid_ > 0 && port_ == 0; ++i) {
            std::this_thread::sleep_for(10ms);
            std::ifstream in(out_);
            for (std::string line; std::getline(in, line);) {
                const size_t colon = line.rfind(':');
                if (line.rfind("ACCEPT", 0) == 0 && colon != std::string::npos) port_ = std::atoi(line.c_str() + colon + 1);
            }
        }
    }
    ~TlsServer() {
        // Needed before the kill: a pid of -1 would send the signal to every process this user may
        // signal. The wait afterwards reaps the child so that no zombie stays behind.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }
    const std::string& certificate() const { return cert_; }

private:
    std::string cert_, out_;
    pid_t pid_ = -1;
    int port_ = 0;
};

TEST(HttpsTest, PeersAreVerifiedAgainstTheTrustedCertificates) {
    // Declared before the server, so that the server process is stopped and reaped before the
    // folder object goes away.
    test::TempDir dir;
    TlsServer server(dir);
    ASSERT_NE(server.port(), 0) << "openssl s_server did not start";
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    RequestOptions trusted;
    trusted.caFile = server.certificate();
    std::string body;
    Result<Transfer> fetched = get(url, std::nullopt, trusted, {}, [&](std::span<const uint8_t> bytes) {
        body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    });
    ASSERT_TRUE(fetched) << fetched.message();
    EXPECT_EQ(fetched->head.status, 200);
    EXPECT_THAT(body, HasSubstr("s_server"));

    // The system's CA store does not know the test's certificate.
    Result<ResponseHead> untrusted = head(url);
    ASSERT_FALSE(untrusted);
    EXPECT_THAT(untrusted.message(), HasSubstr("certificate"));
}

}  // namespace
}  // namespace velmo::http
