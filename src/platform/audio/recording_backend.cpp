/*
 * Keeps a pretend mixer and a log of every accepted call. Operations on a source look it up in the
 * map, change its state and append an event; an id that isn't in the map is ignored and leaves no
 * event, and queries on it answer false or 0. No voice has a running position: whether it sounds
 * and where it stands is worked out from its start time and the clock on each query. update()
 * drops voices that have finished, and a pause is handled by moving start times forward on resume.
 */
#include "platform/audio/recording_backend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/audio/sound_clip.h"

namespace velmo {

// Renames the past as well: events already logged for this id get the new name, even after the
// source was destroyed. The name is copied into the events first because the last step moves it
// away.
void RecordingBackend::nameSource(SourceId source, std::string name) {
    for (Event& e : events_) {
        if (e.source == source) e.sourceName = name;
    }
    if (auto it = sources_.find(source); it != sources_.end()) it->second.name = std::move(name);
}

// The event takes a copy of the source's name as it is now, so it stays readable after the source
// is gone. An unnamed source 2 is listed as "2".
void RecordingBackend::record(Op op, SourceId id, const Source& source, std::string clip, float volume, bool loop) {
    events_.push_back(Event{clock_->monotonicMillis(), op, id, source.name.empty() ? std::to_string(id) : source.name,
                            std::move(clip), volume, loop});
}

// Ids count up from 1 and are not reused after destroySource(); 0 stays free for the device's
// pause events.
AudioBackend::SourceId RecordingBackend::createSource() {
    const SourceId id = next_++;
    record(Op::create, id, sources_[id]);
    return id;
}

void RecordingBackend::destroySource(SourceId id) {
    auto it = sources_.find(id);
    if (it == sources_.end()) return;
    // Must come before the erase, since record() reads the name from the map entry.
    record(Op::destroy, id, it->second);
    sources_.erase(it);
}

void RecordingBackend::setVolume(SourceId id, float volume) {
    auto it = sources_.find(id);
    if (it == sources_.end()) return;
    it->second.volume = volume;
    record(Op::volume, id, it->second, {}, volume);
}

void RecordingBackend::setLoop(SourceId id, bool loop) {
    auto it = sources_.find(id);
    if (it == sources_.end()) return;
    it->second.loop = loop;
    record(Op::loop, id, it->second, {}, 0.0f, loop);
}

void RecordingBackend::play(SourceId id, const std::shared_ptr<SoundClip>& clip) {
    auto it = sources_.find(id);
    if (it == sources_.end()) return;
    Source& s = it->second;
    // A source has at most one main voice, so a new play() replaces it, while one-shots already
    // started carry on.
    std::erase_if(s.voices, [](const Voice& v) { return v.main; });
    s.voices.push_back(Voice{clip, clock_->monotonicNanos(), true});
    record(Op::play, id, s, clip ? clip->name() : std::string(), s.volume, s.loop);
}

void RecordingBackend::playOneShot(SourceId id, const std::shared_ptr<SoundClip>& clip, float volumeScale) {
    auto it = sources_.find(id);
    if (it == sources_.end()) return;
    Source& s = it->second;
    s.voices.push_back(Voice{clip, clock_->monotonicNanos(), false});
    // Logs the effective volume: a source at 0.5 with a scale of 0.5 is listed as 0.25. One-shots
    // do not loop, whatever the source's flag says.
    record(Op::oneShot, id, s, clip ? clip->name() : std::string(), s.volume * volumeScale, false);
}

void RecordingBackend::stop(SourceId id) {
    auto it = sources_.find(id);
    if (it == sources_.end()) return;
    it->second.voices.clear();
    record(Op::stop, id, it->second);
}

// The end is exclusive: a 2 s clip started at 1 s no longer sounds at exactly 3 s. The loop flag
// is read from the source at query time, so switching it off ends a main voice that has already
// run past its clip's length.
bool RecordingBackend::sounding(const Source& source, const Voice& voice, int64_t now) const {
    if (voice.clip == nullptr || !voice.clip->hasAudioData()) return false;
    if (voice.main && source.loop) return true;
    const double elapsed = static_cast<double>(now - voice.startNanos) * 1e-9;
    return elapsed < voice.clip->length();
}

bool RecordingBackend::isPlaying(SourceId id) const {
    auto it = sources_.find(id);
    if (it == sources_.end()) return false;
    const int64_t now = clock_->monotonicNanos();
    return std::any_of(it->second.voices.begin(), it->second.voices.end(),
                       [&](const Voice& v) { return sounding(it->second, v, now); });
}

double RecordingBackend::playbackPosition(SourceId id) const {
    auto it = sources_.find(id);
    if (it == sources_.end() || it->second.voices.empty()) return 0.0;
    // Voices are appended as they start, so the last one is the most recently started, main or
    // one-shot.
    const Voice& v = it->second.voices.back();
    const int64_t now = clock_->monotonicNanos();
    if (!sounding(it->second, v, now)) return 0.0;
    const double elapsed = static_cast<double>(now - v.startNanos) * 1e-9;
    const double length = v.clip->length();
    // A looping voice wraps: 5 s into a 2 s clip gives 1 s. The length test keeps fmod from
    // dividing by zero, which would give NaN.
    return length > 0.0 ? std::fmod(elapsed, length) : 0.0;
}

void RecordingBackend::update(int64_t nowNanos) {
    for (auto& entry : sources_) {
        const SourceId id = entry.first;
        Source& source = entry.second;
        const bool released = std::any_of(source.voices.begin(), source.voices.end(), [](const Voice& v) {
            return v.clip != nullptr && !v.clip->hasAudioData();
        });
        // Logged before the erase below removes the evidence. As those voices go in the same pass,
        // a release is listed once per source, not on each update().
        if (released) record(Op::released, id, source);
        std::erase_if(source.voices, [&](const Voice& v) { return !sounding(source, v, nowNanos); });
    }
}

void RecordingBackend::setPaused(bool paused) {
    const int64_t now = clock_->monotonicNanos();
    // Asking for the state already in force changes nothing and adds no event.
    if (paused == (pausedAt_ >= 0)) return;
    if (paused) {
        pausedAt_ = now;
    } else {
        // The voices resume where they stood: their clocks skip the pause.
        for (auto& entry : sources_) {
            // Started at 1 s, paused at 3 s and resumed at 10 s, a voice gets a start of 8 s, so
            // it is again 2 s into its clip.
            for (Voice& voice : entry.second.voices) voice.startNanos += now - pausedAt_;
        }
        pausedAt_ = -1;
    }
    events_.push_back(Event{now / 1'000'000, paused ? Op::paused : Op::resumed, 0, "device", {}, 0.0f, false});
}

std::vector<std::string> RecordingBackend::describe(bool all) const {
    // Indexed by the value of Op, so the order must match the enum in the header.
    static const char* const names[] = {"create", "destroy", "volume", "loop",   "play",
                                        "oneShot", "stop",    "released", "paused", "resumed"};
    std::vector<std::string> lines;
    for (const Event& e : events_) {
        const bool detail = e.op == Op::play || e.op == Op::oneShot || e.op == Op::stop || e.op == Op::released ||
                            e.op == Op::paused || e.op == Op::resumed;
        if (!all && !detail) continue;
        std::string line = std::to_string(e.atMillis) + " " + names[static_cast<int>(e.op)] + " " + e.sourceName;
        if (e.op == Op::play || e.op == Op::oneShot) {
            char volume[32];
            std::snprintf(volume, sizeof volume, " v=%g", static_cast<double>(e.volume));
            // A play without a clip shows "-" in its place, as in "1500 oneShot 2 - v=0.25".
            line += " " + (e.clip.empty() ? std::string("-") : e.clip) + volume;
            if (e.op == Op::play && e.loop) line += " loop";
        } else if (e.op == Op::volume) {
            char volume[32];
            std::snprintf(volume, sizeof volume, " %g", static_cast<double>(e.volume));
            line += volume;
        } else if (e.op == Op::loop) {
            line += e.loop ? " on" : " off";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace velmo
