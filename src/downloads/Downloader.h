// Downloader: what the download progress panel needs of a download. HttpDownLoad is the
// real one; tests drive the panel with a stand-in that they step by hand.
//
// Thread safety: every member is called on the owner's thread (the main thread); the
// readings may change between two calls while a worker runs.
#pragma once

#include <functional>
#include <string>

#include "platform/thread_priority.h"

namespace velmo {

class Downloader {
public:
    virtual ~Downloader() = default;

    // Starts fetching url into savePath + "/" + fileName and returns at once. callBack runs
    // once the file is complete, on the download's own thread.
    virtual void DownLoad(const std::string& url, const std::string& savePath, const std::string& fileName,
                          std::function<void()> callBack, ThreadPriority threadPriority) = 0;
    // Asks the download to stop; does not wait.
    virtual void Close() = 0;

    // Fraction of the file on disk, 0 to 1 (for display).
    virtual float progress() const = 0;
    // The file is complete.
    virtual bool isDone() const = 0;
    // The download ended in a failure (or was refused); error() says why.
    virtual bool isFailed() const = 0;
    virtual std::string error() const = 0;
    // No worker runs: the download has ended, whatever the outcome (complete, incomplete,
    // failed, refused), or has not started.
    virtual bool isFinished() const = 0;
};

}  // namespace velmo
