// HttpDownLoad: fetches one file over HTTP(S) into a local folder on a worker thread of its
// own and resumes a partial file. The local file is savePath + "/" + fileName; it is the
// partial file and the finished one (no record of the expected length: the file's length is
// the resume point). It must be a regular file or missing: it is opened without following a
// symbolic link, and a link, folder or anything else planted there fails the download
// untouched. A download that starts over writes the whole file into a temporary file beside
// it (".<name>.tmp-<random>") that replaces the old file only once complete; until then,
// and for good when it never completes, the old file stays as it was.
//
//   HttpDownLoad http;
//   http.DownLoad(url, folder, "Cat.dat", [] { /* worker thread */ }, ThreadPriority::normal);
//   ... each frame: http.progress(), http.isDone(), http.isFailed() ...
//
// The worker: asks the server for the length (HEAD), compares it with the bytes on disk
// and fetches only the missing tail with "Range: bytes=N-" (N 64-bit), writing the body in
// blocks of kBlockSize bytes and publishing progress = bytes on disk / length after each.
//   - local file as long as the server's: complete at once, no data request;
//   - local file longer: it cannot be a prefix of the server's file, so it starts over;
//   - no Content-Length on the HEAD, or a HEAD answered 405 or 501 (a server that does not
//     do HEAD): a GET (ranged when bytes are on disk) whose body is complete only when it
//     ends normally and, where the GET states a length, has it;
//   - a 206 is appended only when its Content-Range starts at the offset; a 200 to a
//     ranged request starts the file over; a 416 counts as complete only when the file has
//     the length the answer states; any other status >= 400 writes nothing;
//   - answers that contradict each other fail and keep the file as it was before the
//     download: a total or Content-Length other than the HEAD's, a range whose size is not
//     its Content-Length, two different Content-Length headers, a body longer than its
//     answer announced (refused before the first byte too many is written).
// Completion is decided on 64-bit byte counts (never on the float progress); progress is
// set to exactly 1 then. The file is closed, then isDone is set, then callBack runs.
// A body that ends early, or a stop, leaves the file with every whole block written, a
// progress below 1 and no callback; a later download of the same file resumes after them.
// Log lines: "耗时: " + elapsed milliseconds and "download finished" (complete and
// incomplete alike); a failure logs "download failed: " + url + ": " + reason instead.
//
// Failures never escape the worker: every one (folder, file, URL, network, time-out, HTTP
// status, a throwing callback aside) ends the download as failed, with isFailed() and
// error() telling the owner. A file that did not exist before and got no byte is removed
// again. Refused before any worker starts (isFailed, a "download refused: " log line): a
// fileName that is empty, ".", "..", or contains "/", "\\" or NUL; a file that another
// worker of this process is writing. A DownLoad while this object's worker still runs is
// refused with the log line only (the running download goes on).
//
// Time-outs: 5000 ms for the response's head (TimeOutWait), 2000 ms without data during
// the body (ReadWriteTimeOut); the length query has the same. Close() is seen within about
// 50 ms during a transfer (the block being read is dropped); a file found complete without a
// transfer completes regardless.
//
// Ownership and threads: the worker owns its job and shares one state (progress, flags,
// error text) with this object through shared ownership; destroying the HttpDownLoad
// closes the download and never waits, and the worker touches nothing of the object after
// that. progress, isDone, isFailed and the stop flag are atomics, each written by one side
// (no locks). callBack and the block observer run on the worker thread: a receiver that
// touches the scene hands the work to the main thread. stopAll() (the module's stop) ends
// every worker of the process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "downloads/Downloader.h"
#include "platform/result.h"
#include "platform/thread_priority.h"

namespace velmo {

class HttpDownLoad final : public Downloader {
public:
    static constexpr int ReadWriteTimeOut = 2000;  // ms without data during the body
    static constexpr int TimeOutWait = 5000;       // ms to the response's head
    static constexpr size_t kBlockSize = 1024;

    HttpDownLoad();
    ~HttpDownLoad() override;
    HttpDownLoad(const HttpDownLoad&) = delete;
    HttpDownLoad& operator=(const HttpDownLoad&) = delete;

    void DownLoad(const std::string& url, const std::string& savePath, const std::string& fileName,
                  std::function<void()> callBack, ThreadPriority threadPriority) override;
    void Close() override;

    float progress() const override;
    bool isDone() const override;
    bool isFailed() const override;
    std::string error() const override;
    bool isFinished() const override;

    // Called on the worker after each block is written and progress published, with the
    // block's size and the new progress. Set before DownLoad; it applies to later ones.
    void setBlockObserver(std::function<void(size_t bytes, float progress)> observer);

    // The length query: a HEAD of `url` with the time-outs above; its Content-Length, or -1
    // where the answer has none. A failure or an HTTP error status is an error. `cancel`,
    // when given, ends the query early (an error).
    static Result<int64_t> GetLength(const std::string& url, const std::atomic<bool>* cancel = nullptr);

    // Stops every running worker of the process and waits until they have ended, at most
    // `wait`. Returns how many were still running then (they end on their own, touching
    // only their shared state).
    static int stopAll(std::chrono::milliseconds wait = std::chrono::milliseconds(ReadWriteTimeOut));
    // Workers of the process that have not ended yet.
    static int runningCount();

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread::id thread_;
    std::function<void(size_t, float)> blockObserver_;
};

}  // namespace velmo
