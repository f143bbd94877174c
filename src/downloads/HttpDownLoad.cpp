#include "downloads/HttpDownLoad.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/http/http_client.h"
#include "platform/log.h"

namespace velmo {

// Shared by the object and its worker. Each flag has one writer: the worker writes
// progress, isDone, isFailed (after error) and finished; the owner writes isStop. abort is
// the process-wide stop (stopAll).
struct HttpDownLoad::State {
    std::atomic<float> progress{0.0f};
    std::atomic<bool> isStop{false};
    std::atomic<bool> abort{false};
    std::atomic<bool> isDone{false};
    std::atomic<bool> isFailed{false};
    std::atomic<bool> finished{false};
    std::string error;  // written before isFailed is set (release), read after it is seen
};

namespace {

using State = HttpDownLoad::State;

// The workers of the process: which local files are being written (one writer each) and
// which states to stop at stopAll. Held by shared ownership by every worker, so it
// outlives the static that made it.
struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    std::set<std::string> files;
    std::vector<std::shared_ptr<State>> running;
};

const std::shared_ptr<Registry>& registry() {
    static const std::shared_ptr<Registry> instance = std::make_shared<Registry>();
    return instance;
}

std::string fileKey(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    return absolute.lexically_normal().string();
}

std::optional<std::string> badFileName(const std::string& name) {
    if (name.empty()) return "the file name is empty";
    if (name == "." || name == "..") return "the file name \"" + name + "\" names a folder";
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
        return "the file name must not contain \"/\", \"\\\" or NUL";
    }
    return std::nullopt;
}

struct Job {
    std::string url;
    std::string savePath;
    std::string fileName;
    std::function<void()> callBack;
    Stopwatch stopWatch;
    ThreadPriority priority = ThreadPriority::normal;
    std::function<void(size_t, float)> blockObserver;
    std::shared_ptr<State> state;
    std::shared_ptr<Registry> registry;
    std::string key;
};

// One run of the worker: the steps of the download, failures as values.
class Worker {
public:
    explicit Worker(Job& job) : job_(job), state_(*job.state) {}

    void run() {
        job_.stopWatch.restart();
        const bool complete = transfer();
        // Everything written reaches the file before the outcome is logged.
        if (!failure_ && file_ && std::fflush(file_.get()) != 0) setFailure(systemReason("cannot write"));
        if (failure_) {
            finishFailed();
            return;
        }
        logLine("耗时: ", std::to_string(job_.stopWatch.elapsedMillis()));
        if (!closeFile()) {
            finishFailed();
            return;
        }
        if (complete && !temporary_.empty()) {
            // A download that started over replaces the old file only now that it is whole.
            if (Status replaced = replaceFile(temporary_, path_); !replaced) {
                setFailure(replaced.message());
                finishFailed();
                return;
            }
            temporary_.clear();
        }
        if (complete) {
            state_.progress.store(1.0f, std::memory_order_release);
            state_.isDone.store(true, std::memory_order_release);
            if (job_.callBack) {
                try {
                    job_.callBack();
                } catch (const std::exception& e) {
                    logLine("download callback failed: ", job_.url, ": ", e.what());
                } catch (...) {
                    logLine("download callback failed: ", job_.url);
                }
            }
        } else {
            dropTemporary();
            removeIfNew();
        }
        logLine("download finished");
    }

    // Ends the worker as failed after an exception escaped the steps.
    void failWith(std::string reason) {
        if (!failure_) failure_ = std::move(reason);
        finishFailed();
    }

private:
    bool stopRequested() const {
        return state_.isStop.load(std::memory_order_acquire) || state_.abort.load(std::memory_order_acquire);
    }

    void setFailure(std::string reason) {
        if (!failure_) failure_ = std::move(reason);
    }

    std::string systemReason(const std::string& what) const { return what + " " + path_ + ": " + std::strerror(errno); }

    // Steps 2-6; true when the file is complete.
    bool transfer() {
        if (!isDirectory(job_.savePath)) {
            if (Status made = createDirectories(job_.savePath); !made) {
                setFailure(made.message());
                return false;
            }
        }
        path_ = job_.savePath + "/" + job_.fileName;
        // Never through a link planted at the path, and never into anything but a file.
        bool created = false;
        Result<FileStream> opened = openRegularFile(path_, true, &created);
        if (!opened) {
            setFailure(opened.message());
            return false;
        }
        file_ = std::move(*opened);
        existedBefore_ = !created;
        useWriteBuffer();
        if (std::fseek(file_.get(), 0, SEEK_END) != 0) {
            setFailure(systemReason("cannot seek in"));
            return false;
        }
        std::error_code sizeError;
        const auto size = std::filesystem::file_size(path_, sizeError);
        if (sizeError) {
            setFailure("cannot read the length of " + path_ + ": " + sizeError.message());
            return false;
        }
        offset_ = static_cast<int64_t>(size);
        startOffset_ = offset_;

        // Only the process-wide stop cuts the length query short: a Close() is seen in the
        // transfer, so a file found complete here completes regardless.
        Result<int64_t> length = HttpDownLoad::GetLength(job_.url, &state_.abort);
        if (!length) {
            setFailure(length.message());
            return false;
        }
        length_ = *length;
        if (length_ >= 0 && offset_ == length_) return true;
        if (length_ >= 0 && offset_ > length_) {
            // Longer than the server's file: it cannot be a prefix of it.
            if (!startOver()) return false;
        }
        return fetch();
    }

    // Blocks are small; the file sees writes of the buffer's size. (A null buffer would
    // make the C library keep its own default size.)
    void useWriteBuffer() { std::setvbuf(file_.get(), writeBuffer_.data(), _IOFBF, writeBuffer_.size()); }

    // The whole file again, into a new file beside the old one: the old one stays as it is
    // until the new one is complete (and stays for good when it never is).
    bool startOver() {
        std::string temporary;
        Result<FileStream> fresh = createBeside(path_, temporary);
        if (!fresh) {
            setFailure("cannot start over: " + fresh.message());
            return false;
        }
        if (file_) std::fclose(file_.release());
        file_ = std::move(*fresh);
        temporary_ = std::move(temporary);
        useWriteBuffer();
        offset_ = 0;
        return true;
    }

    // The server's answers disagree with each other or it sent more than it said: nothing of
    // this answer is kept, the file is left as it was before the download.
    void refuseAnswer(std::string reason) {
        setFailure(std::move(reason));
        restoreLength_ = true;
    }

    bool fetch() {
        // A fresh file of unknown length is a plain GET; otherwise the missing tail.
        std::optional<int64_t> rangeFrom;
        if (offset_ > 0 || length_ >= 0) rangeFrom = offset_;
        http::RequestOptions options;
        options.timeouts = {HttpDownLoad::TimeOutWait, HttpDownLoad::ReadWriteTimeOut};
        options.cancel = &state_.isStop;
        options.cancelToo = &state_.abort;

        bool bodyAccepted = false;
        bool completeBy416 = false;
        const auto onHead = [&](const http::ResponseHead& response) {
            // A stop seen here leaves the file as it is (no start-over for a body never read).
            if (stopRequested()) {
                stopped_ = true;
                return false;
            }
            const long status = response.status;
            if (status == 416) {
                std::optional<int64_t> total;
                if (response.contentRange) total = response.contentRange->total;
                if (total && *total == offset_) {
                    completeBy416 = true;
                } else {
                    setFailure("the server answered HTTP 416 for bytes from " + std::to_string(offset_));
                }
                return false;
            }
            if (status >= 400) {
                setFailure("the server answered HTTP " + std::to_string(status));
                return false;
            }
            if (status == 206) {
                const auto& range = response.contentRange;
                if (!rangeFrom || !range || !range->first || *range->first != offset_) {
                    setFailure("the server sent a range that does not start at byte " + std::to_string(offset_));
                    return false;
                }
                if (length_ >= 0 && range->total && *range->total != length_) {
                    refuseAnswer(disagreement(length_, *range->total));
                    return false;
                }
                bodyLimit_ = *range->last - *range->first + 1;
                if (response.contentLength && *response.contentLength != bodyLimit_) {
                    refuseAnswer("the server's range of " + std::to_string(bodyLimit_) + " bytes comes with a Content-Length of " +
                                 std::to_string(*response.contentLength));
                    return false;
                }
                if (range->total) {
                    expected_ = *range->total;
                } else {
                    expected_ = length_ >= 0 ? length_ : *range->last + 1;
                }
                bodyAccepted = true;
                return true;
            }
            if (status >= 200 && status < 300) {
                if (length_ >= 0 && response.contentLength && *response.contentLength != length_) {
                    refuseAnswer(disagreement(length_, *response.contentLength));
                    return false;
                }
                // The whole file: it replaces whatever is on disk once it is complete.
                if (offset_ > 0 && !startOver()) return false;
                expected_ = response.contentLength ? *response.contentLength : length_;
                bodyLimit_ = expected_;
                bodyAccepted = true;
                return true;
            }
            setFailure("the server answered HTTP " + std::to_string(status));
            return false;
        };
        const auto onBody = [&](std::span<const uint8_t> bytes) { return take(bytes); };

        Result<http::Transfer> transfer = http::get(job_.url, rangeFrom, options, onHead, onBody);
        if (failure_) return false;
        if (!transfer) {
            // Bytes that arrived whole before a network failure are still good data.
            if (bodyAccepted) flushPending();
            setFailure(transfer.message());
            return false;
        }
        if (completeBy416) return true;
        const http::BodyEnd end = transfer->end;
        if (end == http::BodyEnd::cancelled || end == http::BodyEnd::stopped || stopped_) return false;
        if (!flushPending()) return false;
        if (expected_ >= 0) return offset_ >= expected_;
        return end == http::BodyEnd::complete;
    }

    static std::string disagreement(int64_t queried, int64_t answered) {
        return "the length query gave the file " + std::to_string(queried) + " bytes, the download's answer " +
               std::to_string(answered);
    }

    // Cuts the body into blocks of kBlockSize (a short one only at its end); a body longer
    // than its answer announced is refused before its first byte too many is written.
    bool take(std::span<const uint8_t> bytes) {
        if (bodyLimit_ >= 0 && static_cast<uint64_t>(bodyLimit_ - received_) < bytes.size()) {
            refuseAnswer("the server sent more than the " + std::to_string(bodyLimit_) + " bytes it announced");
            return false;
        }
        received_ += static_cast<int64_t>(bytes.size());
        constexpr size_t block = HttpDownLoad::kBlockSize;
        while (!bytes.empty()) {
            if (pendingSize_ == 0 && bytes.size() >= block) {
                if (!writeBlock(bytes.first(block))) return false;
                bytes = bytes.subspan(block);
                continue;
            }
            const size_t piece = std::min(block - pendingSize_, bytes.size());
            std::memcpy(pending_.data() + pendingSize_, bytes.data(), piece);
            pendingSize_ += piece;
            bytes = bytes.subspan(piece);
            if (pendingSize_ == block) {
                pendingSize_ = 0;
                if (!writeBlock(std::span<const uint8_t>(pending_.data(), block))) return false;
            }
        }
        return true;
    }

    bool flushPending() {
        if (pendingSize_ == 0) return true;
        const size_t size = pendingSize_;
        pendingSize_ = 0;
        return writeBlock(std::span<const uint8_t>(pending_.data(), size));
    }

    bool writeBlock(std::span<const uint8_t> block) {
        if (stopRequested()) {
            stopped_ = true;  // the block just read is dropped
            return false;
        }
        if (std::fwrite(block.data(), 1, block.size(), file_.get()) != block.size()) {
            setFailure(systemReason("cannot write"));
            return false;
        }
        offset_ += static_cast<int64_t>(block.size());
        float progress = state_.progress.load(std::memory_order_relaxed);
        if (expected_ > 0) {
            progress = static_cast<float>(offset_) / static_cast<float>(expected_);
            state_.progress.store(progress, std::memory_order_release);
        }
        if (job_.blockObserver) job_.blockObserver(block.size(), progress);
        return true;
    }

    bool closeFile() {
        if (!file_) return true;
        std::FILE* file = file_.release();
        if (std::fclose(file) != 0) {
            setFailure(systemReason("cannot write"));
            return false;
        }
        return true;
    }

    void dropTemporary() {
        if (temporary_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        temporary_.clear();
    }

    // Back to the length the file had before this download (its own bytes are kept); a
    // download that started over never wrote to the file.
    void restoreLength() {
        if (!restoreLength_ || !temporary_.empty() || path_.empty()) return;
        std::error_code error;
        std::filesystem::resize_file(path_, static_cast<uintmax_t>(startOffset_), error);
        if (!error) offset_ = startOffset_;
    }

    void removeIfNew() {
        if (existedBefore_ || path_.empty() || offset_ != 0) return;
        std::error_code ignored;
        if (std::filesystem::file_size(path_, ignored) == 0) std::filesystem::remove(path_, ignored);
    }

    void finishFailed() {
        if (file_) {
            std::FILE* file = file_.release();
            std::fclose(file);
        }
        restoreLength();
        dropTemporary();
        removeIfNew();
        const std::string reason = failure_ ? *failure_ : std::string("unknown failure");
        logLine("download failed: ", job_.url, ": ", reason);
        state_.error = reason;
        state_.isFailed.store(true, std::memory_order_release);
    }

    Job& job_;
    State& state_;
    std::string path_;
    std::vector<char> writeBuffer_ = std::vector<char>(256 * 1024);  // outlives file_ (declared first)
    FileStream file_;
    std::string temporary_;  // set while a download that started over writes beside the file
    bool existedBefore_ = true;
    int64_t offset_ = 0;
    int64_t startOffset_ = 0;  // the file's length when this download began
    int64_t bodyLimit_ = -1;   // the most bytes the answer may bring (-1: unknown)
    int64_t received_ = 0;     // body bytes of the answer so far
    bool restoreLength_ = false;
    int64_t length_ = -1;
    int64_t expected_ = -1;
    std::array<uint8_t, HttpDownLoad::kBlockSize> pending_{};
    size_t pendingSize_ = 0;
    bool stopped_ = false;
    std::optional<std::string> failure_;
};

// Gives the file back and marks the worker ended, in one step under the registry's lock:
// whoever sees `finished` and then claims the file finds it free, and stopAll never returns
// before `finished` is set.
void release(Job& job) {
    Registry& registry = *job.registry;
    {
        std::lock_guard lock(registry.mutex);
        registry.files.erase(job.key);
        auto& running = registry.running;
        running.erase(std::remove(running.begin(), running.end(), job.state), running.end());
        job.state->finished.store(true, std::memory_order_release);
    }
    registry.ended.notify_all();
}

void runWorker(Job job) {
    (void)setCurrentThreadPriority(job.priority);
    {
        Worker worker(job);
        try {
            worker.run();
        } catch (const std::exception& e) {
            worker.failWith(e.what());
        } catch (...) {
            worker.failWith("unknown failure");
        }
    }
    job.callBack = nullptr;
    release(job);
}

void refuse(State& state, const std::string& url, const std::string& reason) {
    logLine("download refused: ", url, ": ", reason);
    state.error = reason;
    state.isFailed.store(true, std::memory_order_release);
    state.finished.store(true, std::memory_order_release);
}

}  // namespace

HttpDownLoad::HttpDownLoad() : state_(std::make_shared<State>()) { state_->finished.store(true); }

HttpDownLoad::~HttpDownLoad() { Close(); }

void HttpDownLoad::DownLoad(const std::string& url, const std::string& savePath, const std::string& fileName,
                            std::function<void()> callBack, ThreadPriority threadPriority) {
    if (!state_->finished.load(std::memory_order_acquire)) {
        logLine("download refused: ", url, ": this download is still running");
        return;
    }
    // A fresh state for the new worker; progress and isDone stay as they were.
    auto state = std::make_shared<State>();
    state->progress.store(state_->progress.load());
    state->isDone.store(state_->isDone.load());
    state_ = state;
    if (std::optional<std::string> bad = badFileName(fileName)) {
        refuse(*state, url, *bad);
        return;
    }
    Job job;
    job.url = url;
    job.savePath = savePath;
    job.fileName = fileName;
    job.callBack = std::move(callBack);
    job.priority = threadPriority;
    job.blockObserver = blockObserver_;
    job.state = state;
    job.registry = registry();
    job.key = fileKey(savePath + "/" + fileName);
    {
        std::lock_guard lock(job.registry->mutex);
        if (!job.registry->files.insert(job.key).second) {
            refuse(*state, url, "the file " + savePath + "/" + fileName + " is being downloaded already");
            return;
        }
        job.registry->running.push_back(state);
    }
    try {
        std::thread worker(runWorker, std::move(job));
        thread_ = worker.get_id();
        // A background thread: it never holds up the application's exit.
        worker.detach();
    } catch (const std::exception& e) {
        Registry& shared = *registry();
        {
            std::lock_guard lock(shared.mutex);
            shared.files.erase(fileKey(savePath + "/" + fileName));
            auto& running = shared.running;
            running.erase(std::remove(running.begin(), running.end(), state), running.end());
        }
        refuse(*state, url, std::string("cannot start the worker: ") + e.what());
    }
}

void HttpDownLoad::Close() { state_->isStop.store(true, std::memory_order_release); }

float HttpDownLoad::progress() const { return state_->progress.load(std::memory_order_acquire); }
bool HttpDownLoad::isDone() const { return state_->isDone.load(std::memory_order_acquire); }
bool HttpDownLoad::isFailed() const { return state_->isFailed.load(std::memory_order_acquire); }
std::string HttpDownLoad::error() const { return isFailed() ? state_->error : std::string(); }
bool HttpDownLoad::isFinished() const { return state_->finished.load(std::memory_order_acquire); }

void HttpDownLoad::setBlockObserver(std::function<void(size_t, float)> observer) { blockObserver_ = std::move(observer); }

Result<int64_t> HttpDownLoad::GetLength(const std::string& url, const std::atomic<bool>* cancel) {
    http::RequestOptions options;
    options.timeouts = {TimeOutWait, ReadWriteTimeOut};
    options.cancel = cancel;
    Result<http::ResponseHead> head = http::head(url, options);
    if (!head) return head.error();
    // A server that does not answer HEAD: the length is left to the download's own GET.
    if (head->status == 405 || head->status == 501) return int64_t{-1};
    if (head->status >= 400) return fail("the length query was answered with HTTP ", std::to_string(head->status));
    return head->contentLength ? *head->contentLength : int64_t{-1};
}

int HttpDownLoad::stopAll(std::chrono::milliseconds wait) {
    Registry& registry = *velmo::registry();
    std::unique_lock lock(registry.mutex);
    for (const auto& state : registry.running) state->abort.store(true, std::memory_order_release);
    registry.ended.wait_for(lock, wait, [&] { return registry.running.empty(); });
    return static_cast<int>(registry.running.size());
}

int HttpDownLoad::runningCount() {
    Registry& registry = *velmo::registry();
    std::lock_guard lock(registry.mutex);
    return static_cast<int>(registry.running.size());
}

}  // namespace velmo
