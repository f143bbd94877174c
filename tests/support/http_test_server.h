// HttpTestServer: a small HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for the
// download tests, the preview's download check and the download benchmark. Each path is
// served by a rule that can misbehave on purpose: no Content-Length, Range ignored, a fixed
// error status (for every request or for HEAD only), a stall or a dropped connection
// part-way through the body, a slow body, a redirect, extra header lines. One request per connection ("Connection: close").
//
// Threads: one accept thread plus one thread per connection; every member may be called
// from any thread. The destructor stops everything (a stall ends at once) and joins.
// Nothing here throws after construction; a construction that cannot bind throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmo::test {

struct ServeRule {
    std::shared_ptr<const std::string> body = std::make_shared<const std::string>();
    bool headContentLength = true;  // HEAD answers carry Content-Length
    bool getContentLength = true;   // GET answers carry it (else the body ends with the connection)
    bool honourRange = true;        // else a ranged GET gets the whole body with 200
    int status = 0;                 // non-zero: every request gets this status and no body
    std::string redirectTo = {};    // non-empty: every request gets 302 to this location
    int64_t dropAfter = -1;         // GET: close the connection after this many body bytes
    int dropTimes = -1;             // how many GETs are dropped (-1: all of them)
    int64_t stallAfter = -1;        // GET: pause after this many body bytes ...
    int stallMs = 0;                // ... for this long, then go on
    size_t chunkBytes = 0;          // slow: send the body in pieces of this size ...
    int chunkDelayMs = 0;           // ... with this pause before each
    int64_t claimedLength = -1;     // >= 0: the length stated by HEAD and by 416 answers
    int headDelayMs = 0;            // pause before the response's head
    int headStatus = 0;             // non-zero: HEAD requests get this status and no body
    std::string getHeaders = {};    // extra header lines ("Name: value\r\n") of GET answers
};

struct SeenRequest {
    std::string method;
    std::string path;
    std::optional<std::string> range;
    std::string userAgent;
};

class HttpTestServer {
public:
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string& path) const;

    // Serves `path` (e.g. "/file.bin") by the rule; replaces an earlier rule.
    void serve(const std::string& path, ServeRule rule);
    std::vector<SeenRequest> requests() const;
    void clearRequests();

private:
    void acceptLoop();
    void handle(int connection);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::vector<std::pair<std::string, ServeRule>> rules_;
    std::vector<SeenRequest> requests_;
};

}  // namespace velmo::test
