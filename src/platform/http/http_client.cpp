/*
 * Fetches http and https URLs with libcurl, blocking the calling thread until the transfer ends.
 * head and get fill a Call and pass it to perform, which sets up one easy handle and drives it
 * through a multi handle, so that it can check cancellation and time limits between steps. curl
 * hands arriving data to onHeaderLine and onBodyBytes on that same thread; they record it in the
 * Call and run the caller's handlers. When the loop ends, perform turns the Call's state and
 * curl's code into a Transfer or a failure.
 */
#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <exception>
#include <memory>

namespace velmo::http {
namespace {

using SteadyClock = std::chrono::steady_clock;

// curl_global_init is not guaranteed thread-safe on every build: run it once, under the
// C++ static-initialisation guard. Never cleaned up: detached workers may still be using
// curl when the process ends.
void initialiseCurlOnce() {
    static const bool initialised = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)initialised;
}

// Compares the prefix only. A caller that needs an exact name also checks the length.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// The whole trimmed text has to be one non-negative number: an empty text, "12a", "-1" or a value
// too large for int64_t gives nothing.
std::optional<int64_t> parseCount(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// The state of one request, shared by the two curl callbacks and the loop in perform. All of them
// run on one thread, so it needs no lock, but it must outlive the transfer.
struct Call {
    const RequestOptions* options = nullptr;
    const HeadHandler* onHead = nullptr;
    const BodyHandler* onBody = nullptr;
    CURL* easy = nullptr;

    ResponseHead head;       // of the response being received
    bool hasLocation = false;
    // Kept apart from the length itself, since a header whose value could not be read leaves no
    // length behind.
    bool seenContentLength = false;
    bool headDone = false;   // the final response's head is complete
    bool moved = false;      // bytes arrived since the loop last looked
    // Tells a handler's wish to stop from a real write error, as curl reports both with the same
    // code.
    bool stoppedByHandler = false;
    std::optional<std::string> handlerError;
    // Counts the bytes the body handler accepted; a chunk it refuses is left out.
    int64_t bodyBytes = 0;
};

// One header line (status lines and the blank line that ends a head included), for every
// response of the chain of redirects.
size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
    // Builds up the head line by line and settles it at the blank line. Returning anything but the
    // line's length makes curl abort the transfer, which is how the failures below end it.
    Call& call = *static_cast<Call*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    call.moved = true;
    if (call.headDone) return length;  // trailers
    if (startsWithNoCase(line, "HTTP/")) {
        // Each status line starts a new response, so nothing from a redirect or an interim answer
        // leaks into the next head.
        call.head = ResponseHead{};
        call.hasLocation = false;
        call.seenContentLength = false;
        const size_t blank = line.find(' ');
        if (blank != std::string_view::npos) {
            // In "HTTP/1.1 206 Partial Content" the three characters after the first blank are
            // "206".
            if (auto status = parseCount(line.substr(blank + 1, 3))) call.head.status = static_cast<long>(*status);
        }
        return length;
    }
    if (trim(line).empty()) {
        const long status = call.head.status;
        if (status >= 100 && status < 200) return length;             // interim answer
        // A 3xx answer without a Location, such as 304, is a final response and goes on to the
        // handler.
        if (status >= 300 && status < 400 && call.hasLocation) return length;  // curl follows it
        call.headDone = true;
        // After redirects this is the address that really answered, not the one asked for.
        char* effective = nullptr;
        if (curl_easy_getinfo(call.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
            call.head.url = effective;
        }
        if (call.onHead && *call.onHead) {
            // Exceptions must not travel through curl's C code, so they are turned into text here
            // and reported by perform.
            try {
                if (!(*call.onHead)(call.head)) {
                    call.stoppedByHandler = true;
                    return 0;
                }
            } catch (const std::exception& e) {
                call.handlerError = std::string("the response handler failed: ") + e.what();
                return 0;
            } catch (...) {
                call.handlerError = "the response handler failed";
                return 0;
            }
        }
        return length;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    // The length check makes the prefix match exact; a longer name that merely begins the same way
    // is ignored.
    if (startsWithNoCase(name, "content-length") && name.size() == 14) {
        // Two lengths that differ leave no way to know where the body ends: the answer is
        // refused (one length may be repeated).
        const std::optional<int64_t> stated = parseCount(value);
        // 10 followed by 10 passes; 10 followed by 20, or by a value that cannot be read, is
        // refused.
        if (call.seenContentLength && stated != call.head.contentLength) {
            call.handlerError = "the server sent two different Content-Length headers";
            return 0;
        }
        call.seenContentLength = true;
        call.head.contentLength = stated;
    } else if (startsWithNoCase(name, "content-range") && name.size() == 13) {
        call.head.contentRange = parseContentRange(value);
    } else if (startsWithNoCase(name, "location") && name.size() == 8) {
        call.hasLocation = !value.empty();
    }
    return length;
}

// Hands each chunk to the caller's handler under the same abort rule as the header callback. The
// span points into curl's buffer and is valid only during the call.
size_t onBodyBytes(char* data, size_t size, size_t count, void* user) {
    Call& call = *static_cast<Call*>(user);
    const size_t length = size * count;
    call.moved = true;
    // Without a handler the bytes are accepted and dropped, and they are not counted.
    if (!call.onBody || !*call.onBody) return length;
    try {
        if (!(*call.onBody)(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data), length))) {
            call.stoppedByHandler = true;
            return 0;
        }
    } catch (const std::exception& e) {
        call.handlerError = std::string("the body handler failed: ") + e.what();
        return 0;
    } catch (...) {
        call.handlerError = "the body handler failed";
        return 0;
    }
    call.bodyBytes += static_cast<int64_t>(length);
    return length;
}

// Either flag is enough, and a null one counts as not set. The acquire load lets this thread see
// what the cancelling thread wrote before a release store.
bool cancelled(const RequestOptions& options) {
    return (options.cancel && options.cancel->load(std::memory_order_acquire)) ||
           (options.cancelToo && options.cancelToo->load(std::memory_order_acquire));
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// How the loop ended, as opposed to how the transfer went: only after finished does curl's result
// code mean anything.
enum class LoopEnd { finished, cancelled, failed };

// Runs one request to its end; `call` collects what arrived.
Result<Transfer> perform(const std::string& url, bool headOnly, std::optional<int64_t> rangeFrom,
                         const RequestOptions& options, Call& call) {
    // A cancelled, stopped or cut-off transfer comes back as a Transfer whose end says so, with
    // the head and byte count reached. Other troubles are failures.
    if (!isHttpUrl(url)) return fail("cannot fetch ", url, ": only http and https URLs are fetched");
    if (rangeFrom && *rangeFrom < 0) return fail("cannot fetch ", url, ": negative range start");
    initialiseCurlOnce();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) return fail("cannot fetch ", url, ": out of memory");
    call.options = &options;
    call.easy = easy.get();

    char errorText[CURL_ERROR_SIZE] = {};
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    // Keeps curl from using signals for its timeouts, which does not work in a process with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    const std::string agent(kUserAgent);
    curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
    // isHttpUrl has checked only the first address. The redirect setting holds later ones to the
    // same two schemes.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Zero turns following off altogether. Going over a positive limit is an error in curl and
    // ends as a failure.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeouts.responseMs));
    // No proxy from the environment: a device has none there, and loopback must stay local.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 128L * 1024L);
    // With no file given, Android uses the system's certificate directory, and other platforms
    // keep curl's built-in default.
    if (!options.caFile.empty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, options.caFile.c_str());
    } else {
#if defined(__ANDROID__)
        curl_easy_setopt(e, CURLOPT_CAPATH, "/system/etc/security/cacerts");
#endif
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &call);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBodyBytes);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &call);
    if (headOnly) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    std::string range;
    if (rangeFrom) {
        // An open-ended range: 500 becomes "500-", from byte 500 to the end. A server may ignore
        // it and send everything, so the caller has to look at the status and the content range in
        // the head.
        range = std::to_string(*rangeFrom) + "-";
        curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
    }

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) return fail("cannot fetch ", url, ": curl refused the request");
    const auto start = SteadyClock::now();
    auto lastMove = start;
    const auto responseLimit = std::chrono::milliseconds(options.timeouts.responseMs);
    const auto stallLimit = std::chrono::milliseconds(options.timeouts.stallMs);
    LoopEnd end = LoopEnd::finished;
    std::string reason;
    CURLcode code = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            end = LoopEnd::failed;
            reason = "curl failed";
            break;
        }
        // Tested before cancellation and the time limits, so a transfer that has just finished
        // counts as finished even if it was cancelled in the same moment.
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE) code = message->data.result;
            }
            break;
        }
        const auto now = SteadyClock::now();
        if (cancelled(options)) {
            end = LoopEnd::cancelled;
            break;
        }
        // The callbacks only raise the flag; the time is taken here, once per turn of the loop.
        if (call.moved) {
            call.moved = false;
            lastMove = now;
        }
        // Until the final head is complete, one limit covers everything since the start, redirects
        // included, and arriving bytes do not extend it. With a limit of 10000 ms, redirects
        // taking 4, 4 and 3 seconds fail. Afterwards only silence counts, so a slow but steady
        // body may take as long as it needs.
        if (!call.headDone) {
            if (now - start > responseLimit) {
                end = LoopEnd::failed;
                reason = "no response within " + std::to_string(options.timeouts.responseMs) + " ms";
                break;
            }
        } else if (now - lastMove > stallLimit) {
            end = LoopEnd::failed;
            reason = "no data for " + std::to_string(options.timeouts.stallMs) + " ms";
            break;
        }
        // Returns as soon as a socket has something to do and after 50 ms at the latest, which
        // bounds how long a cancel goes unnoticed while the connection is idle.
        curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
    }
    curl_multi_remove_handle(multi.get(), e);

    Transfer transfer;
    transfer.head = call.head;
    transfer.bodyBytes = call.bodyBytes;
    if (end == LoopEnd::cancelled) {
        transfer.end = BodyEnd::cancelled;
        return transfer;
    }
    if (end == LoopEnd::failed) return fail("cannot fetch ", url, ": ", reason);
    // The handler flags are examined before curl's code, because a callback that returned 0 leaves
    // a write error there that would hide the true reason.
    if (call.handlerError) return fail("cannot fetch ", url, ": ", *call.handlerError);
    if (call.stoppedByHandler) {
        transfer.end = BodyEnd::stopped;
        return transfer;
    }
    switch (code) {
        case CURLE_OK:
            transfer.end = BodyEnd::complete;
            return transfer;
        // The connection closed before the stated Content-Length had arrived.
        case CURLE_PARTIAL_FILE:
            transfer.end = BodyEnd::early;
            return transfer;
        case CURLE_RECV_ERROR:
            // A connection broken in the middle of a body is an early end of that body.
            if (call.headDone && !headOnly) {
                transfer.end = BodyEnd::early;
                return transfer;
            }
            break;
        default: break;
    }
    // curl does not fill the buffer for every error; the general text for the code stands in then.
    const std::string detail = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
    return fail("cannot fetch ", url, ": ", detail);
}

}  // namespace

bool isHttpUrl(std::string_view url) { return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://"); }

std::optional<ContentRange> parseContentRange(std::string_view value) {
    value = trim(value);
    if (!startsWithNoCase(value, "bytes")) return std::nullopt;
    value.remove_prefix(5);
    value = trim(value);
    const size_t slash = value.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    ContentRange range;
    const std::string_view span = trim(value.substr(0, slash));
    const std::string_view total = trim(value.substr(slash + 1));
    if (total != "*") {
        range.total = parseCount(total);
        if (!range.total) return std::nullopt;
    }
    if (span == "*") return range.total ? std::optional<ContentRange>(range) : std::nullopt;
    const size_t dash = span.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    range.first = parseCount(span.substr(0, dash));
    range.last = parseCount(span.substr(dash + 1));
    if (!range.first || !range.last || *range.last < *range.first) return std::nullopt;
    // Positions count from 0, so last must stay below the total: 499 fits a total of 500, but not
    // one of 499.
    if (range.total && *range.last >= *range.total) return std::nullopt;
    return range;
}

Result<ResponseHead> head(const std::string& url, const RequestOptions& options) {
    Call call;
    Result<Transfer> transfer = perform(url, true, std::nullopt, options, call);
    if (!transfer) return transfer.error();
    // Here a cancel becomes a failure, since the caller receives a head and no end state to check.
    if (transfer->end == BodyEnd::cancelled) return fail("cannot fetch ", url, ": cancelled");
    return transfer->head;
}

Result<Transfer> get(const std::string& url, std::optional<int64_t> rangeFrom, const RequestOptions& options,
                     const HeadHandler& onHead, const BodyHandler& onBody) {
    Call call;
    // The handlers are kept by pointer, which holds because perform returns only when the transfer
    // is over. An empty handler is skipped.
    call.onHead = &onHead;
    call.onBody = &onBody;
    return perform(url, false, rangeFrom, options, call);
}

}  // namespace velmo::http
