// Helpers for the bridge's tests: recording controllers that show where commands go, and
// recorders of log lines and host messages that a test can wait on (for the module's own
// main thread) without sleeping.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ar/ARController.h"
#include "platform/host/host_link.h"
#include "platform/log.h"
#include "viewer/ModelController.h"

namespace velmo::test {

using Calls = std::vector<std::string>;

// Lines or messages collected from any thread; wait() blocks until a condition on them holds.
class Recorder {
public:
    // Adding and waking happen under one lock, so a waiter sees the new item when it checks again.
    void add(std::string item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        changed_.notify_all();
    }
    // Returns a copy, so the caller can walk it while other threads keep adding.
    std::vector<std::string> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }
    // Counts items that contain the fragment, not occurrences: an item that holds it twice counts
    // once.
    size_t count(std::string_view fragment) const {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (const auto& item : items_) n += item.find(fragment) != std::string::npos ? 1 : 0;
        return n;
    }
    // True once `ready` holds, false after the timeout (a hung module, not a slow one).
    bool wait(const std::function<bool(const std::vector<std::string>&)>& ready,
              std::chrono::seconds timeout = std::chrono::seconds(30)) const {
        // The condition is tested before the first wait, so items that arrived earlier count. It
        // runs with the mutex held, so it must not call items() or count() on the same recorder,
        // which would lock the mutex a second time.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return ready(items_); });
    }
    // Counts from the recorder's start and not from this call, so a test that repeats a step has
    // to ask for a growing total. The loop is written out because count() would take the lock that
    // wait() already holds.
    bool waitForCount(std::string_view fragment, size_t n) const {
        return wait([&](const std::vector<std::string>& items) {
            size_t found = 0;
            for (const auto& item : items) found += item.find(fragment) != std::string::npos ? 1 : 0;
            return found >= n;
        });
    }

private:
    // Mutable so that the const readers can lock and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> items_;
};

// Installs itself as the log sink while it lives.
class LogRecorder : public Recorder {
public:
    LogRecorder() {
        previous_ = setLogSink([this](std::string_view line) { add(std::string(line)); });
    }
    // Gives back the sink found at construction, so nested recorders must end in reverse order. It
    // runs before the base class destroys the list, so the sink is gone before its storage is.
    ~LogRecorder() { setLogSink(previous_); }
    // The installed sink points at this object, and a copy would put the previous sink back a
    // second time.
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

private:
    LogSink previous_;
};

// Replaces the Java call of the message channel while it lives; records "class|message".
class MessageRecorder : public Recorder {
public:
    // Class and message become one string, such as h.R|MSG_INIT_Complete, so a comparison also
    // shows which class was current at the send.
    MessageRecorder() {
        previous_ = setHostMessageSink([this](std::string_view cls, std::string_view message) -> Status {
            add(std::string(cls) + "|" + std::string(message));
            return {};
        });
    }
    ~MessageRecorder() { setHostMessageSink(previous_); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

private:
    HostMessageSink previous_;
};

// Each override writes its name and its unparsed argument and leaves the base class's work undone,
// so a test needs no real model. The list belongs to the test and must outlive the calls made
// here.
class RecordingModelController : public CopyableComponent<RecordingModelController, ModelController> {
public:
    explicit RecordingModelController(Calls* calls) : calls_(calls) {}
    std::function<void()> onLoadAsset;

    void loadAsset(const std::string& url) override {
        note("loadAsset(" + url + ")");
        // The hook runs after the call is noted and inside the command. Calling an empty
        // std::function would throw, hence the check.
        if (onLoadAsset) onLoadAsset();
    }
    void clearAsset() override { note("clearAsset"); }
    void resetView() override { note("resetView"); }
    void rotate(const std::string& a) override { note("rotate(" + a + ")"); }
    void rotateUpDown(const std::string& a) override { note("rotateUpDown(" + a + ")"); }
    void scale(const std::string& a) override { note("scale(" + a + ")"); }
    void setRotation(const std::string& a) override { note("setRotation(" + a + ")"); }
    void setScale(const std::string& a) override { note("setScale(" + a + ")"); }
    void setBgImage(const std::string& a) override { note("setBgImage(" + a + ")"); }
    void setEnviromentType(const std::string& a) override { note("setEnviromentType(" + a + ")"); }
    void clearEnviroment() override { note("clearEnviroment"); }
    void playAction() override { note("playAction"); }
    void playSound() override { note("playSound"); }
    void playVoice() override { note("playVoice"); }

private:
    void note(const std::string& what) { calls_->push_back("model:" + what); }
    Calls* calls_;
};

// Works like the model recorder, but its ar: prefix keeps playAction, playSound and playVoice,
// which both controllers have, apart in a shared list.
class RecordingARController : public CopyableComponent<RecordingARController, ARController> {
public:
    explicit RecordingARController(Calls* calls) : calls_(calls) {}

    void clearAll() override { note("clearAll"); }
    void setARScanImage(const std::string& a) override { note("setARScanImage(" + a + ")"); }
    void takePhoto(const std::string& a) override { note("takePhoto(" + a + ")"); }
    void playAction() override { note("playAction"); }
    void playSound() override { note("playSound"); }
    void playVoice() override { note("playVoice"); }

private:
    void note(const std::string& what) { calls_->push_back("ar:" + what); }
    Calls* calls_;
};

}  // namespace velmo::test
