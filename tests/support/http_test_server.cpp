/*
 * Answers HTTP requests on the loopback interface by per-path rules, which can delay, cut, stall,
 * redirect or misstate a response. One thread accepts connections and gives each its own thread,
 * which reads a single request, records it, copies the rule for its path and answers by that copy
 * before the connection closes. Rules, recorded requests and the thread list are shared under
 * mutex_, and the timed waits watch stopping_ so that destruction need not sit out a long delay.
 */
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace velmo::test {
namespace {

// The cast matters: std::tolower is undefined for negative values, which a plain char above 0x7F
// can be.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// send may take only part of the data, so the loop advances until none is left. MSG_NOSIGNAL turns
// a client that hung up into a false return instead of a SIGPIPE, which would end the test
// process.
bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Reads up to the blank line that ends the request head (bounded in size and time).
std::optional<std::string> readHead(int fd, const std::atomic<bool>& stopping) {
    std::string head;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (stopping || head.size() > 65536 || std::chrono::steady_clock::now() > deadline) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        // Waiting in 50 ms slices lets the loop notice stopping_ and the deadline even when the
        // client stays silent.
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return std::nullopt;
        head.append(buffer, static_cast<size_t>(got));
    }
    return head;
}

void pause(int ms, const std::atomic<bool>& stopping) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

HttpTestServer::HttpTestServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("cannot make a socket");
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back for url().
    address.sin_port = 0;
    // No destructor runs when a constructor throws, so the socket has to be closed here.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0) {
        ::close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
    stopping_ = true;
    // The accept thread is joined first, so no connection can be added afterwards. The list is
    // then swapped out and joined without the lock, because a handler still running may need
    // mutex_ to finish.
    acceptThread_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (std::thread& t : connections) t.join();
    ::close(listener_);
}

std::string HttpTestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpTestServer::serve(const std::string& path, ServeRule rule) {
    std::lock_guard lock(mutex_);
    // Serving a path again replaces its rule, including what was left of its drop count; a request
    // already being answered keeps the copy it took.
    for (auto& [p, r] : rules_) {
        if (p == path) {
            r = std::move(rule);
            return;
        }
    }
    rules_.emplace_back(path, std::move(rule));
}

std::vector<SeenRequest> HttpTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HttpTestServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void HttpTestServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, connection] {
            handle(connection);
            ::close(connection);
        });
    }
}

void HttpTestServer::handle(int fd) {
    const std::optional<std::string> head = readHead(fd, stopping_);
    if (!head) return;
    SeenRequest request;
    const size_t lineEnd = head->find("\r\n");
    const std::string requestLine = head->substr(0, lineEnd);
    const size_t firstBlank = requestLine.find(' ');
    const size_t secondBlank = requestLine.find(' ', firstBlank + 1);
    if (firstBlank == std::string::npos || secondBlank == std::string::npos) return;
    request.method = requestLine.substr(0, firstBlank);
    request.path = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    size_t at = lineEnd + 2;
    while (at < head->size()) {
        const size_t end = head->find("\r\n", at);
        if (end == std::string::npos || end == at) break;
        const std::string line = head->substr(at, end - at);
        at = end + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (name == "range") request.range = value;
        if (name == "user-agent") request.userAgent = value;
    }

    ServeRule rule;
    bool found = false;
    bool drop = false;
    {
        std::lock_guard lock(mutex_);
        // Recorded before any delay or answer, so a client that has its response finds the request
        // in requests(), even for a path without a rule.
        requests_.push_back(request);
        for (auto& [p, r] : rules_) {
            if (p != request.path) continue;
            found = true;
            // The count lives in the stored rule and so spans connections: dropTimes 2 marks the
            // next two GETs for cutting, while a negative value never reaches 0 and marks every
            // one. A HEAD uses none up.
            if (request.method == "GET" && r.dropAfter >= 0 && r.dropTimes != 0) {
                drop = true;
                if (r.dropTimes > 0) --r.dropTimes;
            }
            rule = r;
        }
    }
    if (rule.headDelayMs > 0) pause(rule.headDelayMs, stopping_);
    const bool isHead = request.method == "HEAD";
    const std::string& body = *rule.body;
    const auto total = static_cast<int64_t>(body.size());
    // A claimed length shows up in the HEAD Content-Length and in 416 answers; a 206 still gives
    // the real total.
    const int64_t stated = rule.claimedLength >= 0 ? rule.claimedLength : total;
    std::string response;
    if (!found) {
        response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll(fd, response.data(), response.size());
        return;
    }
    if (!rule.redirectTo.empty()) {
        response = "HTTP/1.1 302 Found\r\nLocation: " + rule.redirectTo + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll(fd, response.data(), response.size());
        return;
    }
    // A rule's status applies to every method, headStatus only to HEAD when status is 0. A result
    // of 0 means the body is served normally.
    const int status = rule.status != 0 ? rule.status : isHead ? rule.headStatus : 0;
    if (status != 0) {
        response = "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: 0\r\n";
        if (status == 416) response += "Content-Range: bytes */" + std::to_string(stated) + "\r\n";
        response += "Connection: close\r\n\r\n";
        sendAll(fd, response.data(), response.size());
        return;
    }
    int64_t from = 0;
    int64_t to = total - 1;
    bool partial = false;
    if (!isHead && request.range && rule.honourRange && request.range->rfind("bytes=", 0) == 0) {
        const std::string bounds = request.range->substr(6);
        const size_t dash = bounds.find('-');
        try {
            // Both bounds are inclusive and the end is clamped: for a 1000-byte body,
            // bytes=990-2000 gives from 990, to 999 and a length of 10. With no end given, to
            // stays at the last byte.
            from = std::stoll(bounds.substr(0, dash));
            if (dash + 1 < bounds.size()) to = std::min<int64_t>(to, std::stoll(bounds.substr(dash + 1)));
        } catch (const std::exception&) {
            from = 0;
        }
        if (from >= total) {
            response = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(stated) +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            sendAll(fd, response.data(), response.size());
            return;
        }
        partial = true;
    }
    const int64_t length = to - from + 1;
    response = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    if (partial) {
        response += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" + std::to_string(total) + "\r\n";
    }
    // Without a Content-Length the client can tell the end of a GET body only by the connection
    // closing.
    if (isHead ? rule.headContentLength : rule.getContentLength) {
        response += "Content-Length: " + std::to_string(isHead ? stated : length) + "\r\n";
    }
    if (!isHead) response += rule.getHeaders;
    response += "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n";
    if (!sendAll(fd, response.data(), response.size()) || isHead) return;

    int64_t sent = 0;
    // The head has already stated the full length, so a dropped response ends short of what the
    // client was told to expect.
    int64_t limit = drop ? std::min(length, rule.dropAfter) : length;
    bool stalled = false;
    while (sent < limit && !stopping_) {
        int64_t piece = std::min<int64_t>(limit - sent, 64 * 1024);
        if (rule.chunkBytes > 0) {
            piece = std::min<int64_t>(piece, static_cast<int64_t>(rule.chunkBytes));
            pause(rule.chunkDelayMs, stopping_);
        }
        if (rule.stallAfter >= 0 && !stalled) {
            if (sent >= rule.stallAfter) {
                stalled = true;
                pause(rule.stallMs, stopping_);
            } else {
                // Trims the piece to end exactly at the stall point: with stallAfter 100000 and no
                // chunking, 65536 and then 34464 bytes go out before the pause, which happens
                // once.
                piece = std::min(piece, rule.stallAfter - sent);
            }
        }
        if (piece <= 0) continue;
        if (!sendAll(fd, body.data() + from + sent, static_cast<size_t>(piece))) return;
        sent += piece;
    }
    // When the stall point is the very end of what is sent, the loop exits before reaching its own
    // pause, so the connection is held open here after the last byte.
    if (rule.stallAfter >= 0 && !stalled && sent >= rule.stallAfter) pause(rule.stallMs, stopping_);
    ::shutdown(fd, SHUT_WR);
}

}  // namespace velmo::test
