// The HTTP client: a length query (HEAD) and a streamed GET, optionally from a byte offset,
// over HTTP and HTTPS (peers verified against the system's CA store), on libcurl.
//
//   Result<ResponseHead> head = http::head(url, options);   // head->contentLength
//   Result<Transfer> t = http::get(url, offset, options,
//       [](const ResponseHead& h) { return h.status == 206; },   // false: read no body
//       [](std::span<const uint8_t> bytes) { ...; return true; });  // false: stop
//
// Time-outs (RequestOptions::timeouts): the response's head (status line and headers) must
// arrive within `responseMs` of the start, connection and redirects included; once it has,
// the transfer fails when no byte moves for `stallMs`. Both are checked about every 50 ms.
// Redirects are followed up to `maxRedirects`, and only to http and https URLs; any other
// scheme is refused before anything is sent. Every request carries kUserAgent.
//
// Outcomes. A failure (a Result error) names the URL and the reason: bad URL, no
// connection, a host that does not resolve, a time-out, a TLS failure, a connection broken
// in a way other than an early end, too many redirects, an answer with two different
// Content-Length headers (nothing of its body is handed on). An HTTP error status is NOT a
// failure here: the caller sees it in ResponseHead and decides (the head handler returning
// false ends the transfer without reading the body). A body that ends before its stated
// Content-Length is a Transfer with end == BodyEnd::early. Cancellation (the `cancel` flag
// set from any thread) ends the transfer within about 50 ms as BodyEnd::cancelled; it is
// seen at every step, the length query included.
//
// Threads: each call runs its transfer on the calling thread and blocks until it ends; the
// handlers run on that thread, never concurrently. Calls on different threads are
// independent (each has its own connection). The handlers must not throw: an exception
// escaping one is caught, ends the transfer and becomes the call's error.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/version.h"

namespace velmo::http {

// The module's name and version, sent as the User-Agent of every request.
inline constexpr std::string_view kUserAgent = "velmo/" VELMO_VERSION;

struct Timeouts {
    int64_t responseMs = 5000;  // from the start of the request to the response's head
    int64_t stallMs = 2000;     // longest time without a byte moving, once the head has come
};

struct RequestOptions {
    Timeouts timeouts;
    int maxRedirects = 5;
    // When set (from any thread), the call ends within about 50 ms.
    const std::atomic<bool>* cancel = nullptr;
    // A second flag of the same kind, for owners that have two reasons to cancel.
    const std::atomic<bool>* cancelToo = nullptr;
    // A PEM bundle of CA certificates to trust instead of the system's (a private server);
    // empty: the system's CA store.
    std::string caFile;
};

// "Content-Range: bytes FIRST-LAST/TOTAL" (TOTAL may be "*": unknown), or for a 416 answer
// "bytes */TOTAL" (first and last absent).
struct ContentRange {
    std::optional<int64_t> first;
    std::optional<int64_t> last;
    std::optional<int64_t> total;
};

struct ResponseHead {
    long status = 0;
    std::optional<int64_t> contentLength;
    std::optional<ContentRange> contentRange;
    std::string url;  // the URL that answered, after redirects
};

enum class BodyEnd {
    complete,   // the body ended normally (its stated length, or the server closed a body without one)
    early,      // the connection ended before the stated length arrived
    stopped,    // a handler returned false
    cancelled,  // the cancel flag was set
};

struct Transfer {
    ResponseHead head;
    int64_t bodyBytes = 0;  // bytes handed to the body handler
    BodyEnd end = BodyEnd::complete;
};

// Called once, when the final response's head is complete (before any body byte).
using HeadHandler = std::function<bool(const ResponseHead&)>;
// Called with the body's bytes in order, in pieces of any size.
using BodyHandler = std::function<bool(std::span<const uint8_t>)>;

// True for an http:// or https:// URL (the scheme in any case).
bool isHttpUrl(std::string_view url);

// Parses a Content-Range value ("bytes 0-99/200", "bytes 0-99/*", "bytes */200").
std::optional<ContentRange> parseContentRange(std::string_view value);

// HEAD: the response's head; the body is not read. A cancelled HEAD is an error
// ("cancelled").
Result<ResponseHead> head(const std::string& url, const RequestOptions& options = {});

// GET. With `rangeFrom`, asks for the bytes from that offset on ("Range: bytes=N-", N as a
// 64-bit decimal). Without a head handler every status is read as a body.
Result<Transfer> get(const std::string& url, std::optional<int64_t> rangeFrom, const RequestOptions& options,
                     const HeadHandler& onHead, const BodyHandler& onBody);

}  // namespace velmo::http
