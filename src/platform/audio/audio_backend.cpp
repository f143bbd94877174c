/*
 * Holds the process's current audio backend in a mutex-guarded slot and supplies a do-nothing
 * backend for when that slot is empty. An empty slot is read as the silent backend by both
 * audioBackend and setAudioBackend, so neither returns null.
 */
#include "platform/audio/audio_backend.h"

#include <mutex>

namespace velmo {
namespace {

class SilentBackend final : public AudioBackend {
public:
    // Hands out ids so that sources can tell "made" from "not yet made"; nothing behind them.
    SourceId createSource() override { return ++next_ == 0 ? ++next_ : next_; }
    void destroySource(SourceId) override {}
    void setVolume(SourceId, float) override {}
    void setLoop(SourceId, bool) override {}
    void play(SourceId, const std::shared_ptr<SoundClip>&) override {}
    void playOneShot(SourceId, const std::shared_ptr<SoundClip>&, float) override {}
    void stop(SourceId) override {}
    bool isPlaying(SourceId) const override { return false; }
    double playbackPosition(SourceId) const override { return 0.0; }
    void update(int64_t) override {}

private:
    SourceId next_ = 0;
};

// A function-local static is built on first use, so the slot works even during static
// initialization.
std::mutex& currentMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<AudioBackend>& current() {
    static std::shared_ptr<AudioBackend> backend;
    return backend;
}

}  // namespace

std::shared_ptr<AudioBackend> silentBackend() {
    static const std::shared_ptr<AudioBackend> silent = std::make_shared<SilentBackend>();
    return silent;
}

std::shared_ptr<AudioBackend> audioBackend() {
    std::lock_guard lock(currentMutex());
    return current() ? current() : silentBackend();
}

std::shared_ptr<AudioBackend> setAudioBackend(std::shared_ptr<AudioBackend> backend) {
    std::lock_guard lock(currentMutex());
    std::shared_ptr<AudioBackend> previous = std::move(current());
    current() = std::move(backend);
    // The silent backend stands in for an empty slot, so the result can be installed again as it
    // is. silentBackend takes no lock, which makes the call fine here.
    return previous ? previous : silentBackend();
}

}  // namespace velmo
