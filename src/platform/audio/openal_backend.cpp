/*
 * Plays clips with OpenAL Soft, on a real device or on a loopback device whose output goes to a
 * sink, and writes such output to WAV files. A play call becomes a Voice holding one OpenAL
 * source; short clips use a cached buffer, streaming clips a queue of decoded pieces. update
 * drives service, which refills the queues and retires finished voices; on the loopback,
 * renderUntil interleaves it with rendering. Calls that change sound go through catchUp first.
 * OpenAL's context is process-wide, so it is bound before OpenAL calls.
 */
#include "platform/audio/openal_backend.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#ifdef VELMO_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <deque>
#include <map>
#include <vector>

#include "platform/audio/sound_clip.h"
#include "platform/log.h"

namespace velmo {
namespace {

// Streaming: pieces of this many frames, kept queued ahead of the mixer. A loopback
// renders on demand, so a short queue is enough; a real device must ride out a slow frame.
constexpr size_t kStreamPieceFrames = 4096;
// 3 × 4096 = 12288 frames are queued against a render slice of 1024, so a clip at the output rate
// cannot run dry between two refills.
constexpr size_t kLoopbackPieces = 3;
constexpr size_t kDevicePieces = 12;  // about a second at 48 kHz
// The loopback renders in slices of at most this many frames, refilling streams between.
constexpr int64_t kRenderSliceFrames = 1024;
// Voices at once over all sources (OpenAL Soft's default limit is 256 sources).
constexpr size_t kMaxVoices = 64;

ALenum formatFor(int channels) { return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16; }

// Mono clips are uploaded as two equal channels and played with direct channels, so they
// sound at the same level on both sides as stereo clips do (OpenAL would pan a mono source
// to the centre at -3 dB).
std::vector<int16_t> widened(std::span<const int16_t> mono) {
    std::vector<int16_t> out(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) out[2 * i] = out[2 * i + 1] = mono[i];
    return out;
}

}  // namespace

// The state behind the backend. A voice owns its OpenAL source while `source` is nonzero, and
// voiceCount counts exactly those. A streaming voice also owns its buffers, in `queued` or
// `spare`; other voices borrow theirs from `buffers`, so releasing such a voice leaves the cached
// buffer alone.
struct OpenAlBackend::Impl {
    struct Piece {
        ALuint buffer = 0;
        size_t frames = 0;
    };
    struct Voice {
        ALuint source = 0;
        std::shared_ptr<SoundClip> clip;
        bool main = false;
        float scale = 1.0f;
        // Streaming voices only.
        std::unique_ptr<PcmDecoder> decoder;
        // Oldest first, in the same order as OpenAL's own queue; refill pops both together.
        std::deque<Piece> queued;
        std::vector<ALuint> spare;
        int64_t playedFrames = 0;  // frames of pieces already played and unqueued
        // The decoder has nothing more to give; pieces already queued may still be sounding.
        bool streamEnded = false;
        bool streaming() const { return decoder != nullptr; }
    };
    struct Source {
        float volume = 1.0f;
        bool loop = false;
        std::vector<std::unique_ptr<Voice>> voices;
    };
    struct CachedBuffer {
        // Weak, so that the cache does not keep a clip alive, and so that a new clip at a dead
        // one's address can be told apart.
        std::weak_ptr<SoundClip> clip;
        ALuint buffer = 0;
    };

    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool loopback = false;
    bool paused = false;
    std::vector<ALuint> pausedSources;  // setPaused without the device pause extension
    LoopbackFormat format;
    const Clock* clock = nullptr;
    SampleSink sink;
    // The clock time of output frame 0; `rendered` counts the frames made since then.
    int64_t startNanos = 0;
    int64_t rendered = 0;
    std::vector<float> mixBuffer;
    std::vector<int16_t> outBuffer;
    bool stereoOut = true;

    std::map<SourceId, Source> sources;
    SourceId next = 1;
    std::map<const SoundClip*, CachedBuffer> buffers;
    // Sources given back by releaseVoice, reused by takeSource and deleted in the destructor.
    std::vector<ALuint> freeSources;
    size_t voiceCount = 0;

    // The order matters. Releasing voices detaches their buffers and moves their sources to
    // freeSources, so sources and cached buffers can be deleted next, while the context is still
    // current. It also cleans up after a failed open: with no context there are no voices or
    // buffers, so no OpenAL object call is made and just the device is closed.
    ~Impl() {
        if (context != nullptr) bind();
        for (auto& [id, source] : sources) {
            for (auto& voice : source.voices) releaseVoice(*voice);
        }
        sources.clear();
        if (!freeSources.empty()) alDeleteSources(static_cast<ALsizei>(freeSources.size()), freeSources.data());
        for (auto& [clip, cached] : buffers) alDeleteBuffers(1, &cached.buffer);
        alcMakeContextCurrent(nullptr);
        if (context != nullptr) alcDestroyContext(context);
        if (device != nullptr) alcCloseDevice(device);
    }

    size_t piecesAhead() const { return loopback ? kLoopbackPieces : kDevicePieces; }

    // OpenAL's current context is the process's: make sure it is ours before any call (a
    // test may have had another backend open in between).
    void bind() const {
        if (alcGetCurrentContext() != context) alcMakeContextCurrent(context);
    }

    // --- loopback rendering ----------------------------------------------------------------
    void catchUp() {
        bind();
        // Renders up to the present under the old state before the caller changes anything, so a
        // change takes effect at the sample frame of its call and not at the previous update. A
        // real device mixes on its own and needs just the bind.
        if (!loopback || clock == nullptr) return;
        renderUntil(clock->monotonicNanos());
    }

    void renderUntil(int64_t nowNanos) {
        // A clock that reads earlier than the start counts as zero, so nothing is rendered.
        const int64_t elapsed = std::max<int64_t>(0, nowNanos - startNanos);
        // Nearest sample frame of the clock's time (a frame of 1/60 s is a rounded number of
        // nanoseconds, so truncating would drift a sample short now and then).
        const int64_t rate = format.sampleRate;
        // Whole seconds and the remainder are scaled separately because elapsed * rate would
        // overflow 64 bits after about 53 hours at 48 kHz. Adding half a second's worth of
        // nanoseconds rounds: 16,666,666 ns at 48 kHz is 799.99997 frames and gives 800, where
        // truncating gives 799.
        const int64_t target = elapsed / 1'000'000'000 * rate + ((elapsed % 1'000'000'000) * rate + 500'000'000) / 1'000'000'000;
        while (rendered < target) {
            // Streams are topped up before a slice is mixed; 2500 missing frames are rendered as
            // 1024, 1024 and 452, with a refill ahead of each.
            service();
            const int64_t slice = std::min(kRenderSliceFrames, target - rendered);
            const size_t values = static_cast<size_t>(slice) * static_cast<size_t>(format.channels);
            mixBuffer.resize(values);
            outBuffer.resize(values);
            alcRenderSamplesSOFT(device, mixBuffer.data(), static_cast<ALCsizei>(slice));
            for (size_t i = 0; i < values; ++i) {
                // With the limiter off, voices that add up can pass full scale. A mix of 1.2
                // becomes 39320 and is clamped to 32767; without the clamp it would not fit the
                // 16-bit cast.
                const float v = std::nearbyint(mixBuffer[i] * 32767.0f);
                outBuffer[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
            }
            if (sink) sink(outBuffer);
            rendered += slice;
        }
        // Runs even when no frame was due, so voices that ended in the last slice are retired and
        // streams are full again on return.
        service();
    }

    // --- voices ----------------------------------------------------------------------------
    ALuint takeSource() {
        if (!freeSources.empty()) {
            const ALuint s = freeSources.back();
            freeSources.pop_back();
            return s;
        }
        // Clears an error left by an earlier call, so that the check below sees the result of
        // alGenSources alone. The same pattern guards buffer creation.
        alGetError();
        ALuint s = 0;
        alGenSources(1, &s);
        if (alGetError() != AL_NO_ERROR) return 0;
        return s;
    }

    // Frees what the voice holds but leaves the Voice object in its list, for the caller to erase.
    // Since `source` and the buffer lists are emptied, a second call does nothing; service relies
    // on that when it releases a voice whose clip is gone and then erases it.
    void releaseVoice(Voice& voice) {
        if (voice.source != 0) {
            alSourceStop(voice.source);
            // Setting buffer 0 on a stopped source detaches its buffer or its whole queue. OpenAL
            // refuses to delete buffers that are still attached, so this must come before the
            // deletion below.
            alSourcei(voice.source, AL_BUFFER, 0);
            freeSources.push_back(voice.source);
            voice.source = 0;
            --voiceCount;
        }
        for (const Piece& piece : voice.queued) voice.spare.push_back(piece.buffer);
        voice.queued.clear();
        if (!voice.spare.empty()) alDeleteBuffers(static_cast<ALsizei>(voice.spare.size()), voice.spare.data());
        voice.spare.clear();
        voice.decoder.reset();
    }

    // Returns the clip's uploaded buffer, making it on first use; 0 means there are no samples or
    // OpenAL failed, and start then drops the voice. Entries are found by the clip's address, so a
    // hit counts only while the weak pointer is alive.
    ALuint bufferFor(const std::shared_ptr<SoundClip>& clip) {
        auto it = buffers.find(clip.get());
        if (it != buffers.end() && !it->second.clip.expired()) return it->second.buffer;
        if (it != buffers.end()) {  // a dead clip's buffer at the same address
            alDeleteBuffers(1, &it->second.buffer);
            buffers.erase(it);
        }
        const auto& samples = clip->samples();
        if (samples == nullptr || samples->empty()) return 0;
        alGetError();
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        if (alGetError() != AL_NO_ERROR) return 0;
        if (clip->channels() == 1 && stereoOut) {
            const std::vector<int16_t> wide = widened(*samples);
            alBufferData(buffer, AL_FORMAT_STEREO16, wide.data(), static_cast<ALsizei>(wide.size() * sizeof(int16_t)),
                         clip->sampleRate());
        } else {
            alBufferData(buffer, formatFor(clip->channels()), samples->data(),
                         static_cast<ALsizei>(samples->size() * sizeof(int16_t)), clip->sampleRate());
        }
        if (alGetError() != AL_NO_ERROR) {
            alDeleteBuffers(1, &buffer);
            return 0;
        }
        buffers[clip.get()] = CachedBuffer{clip, buffer};
        return buffer;
    }

    // Decodes the next piece of a stream into a buffer; false at its end.
    bool queuePiece(Voice& voice, bool loop) {
        PcmDecoder& decoder = *voice.decoder;
        const auto channels = static_cast<size_t>(decoder.channels());
        std::vector<int16_t> pcm(kStreamPieceFrames * channels);
        size_t frames = decoder.read(pcm);
        // Looping happens here: when the decoder is at its end it is rewound and read once more.
        // The piece before may be short, and the next one starts at the clip's beginning, so the
        // loop has no gap. An empty stream still yields 0 after the rewind and ends instead of
        // spinning.
        if (frames == 0 && loop && decoder.rewind()) frames = decoder.read(pcm);
        if (frames == 0) return false;
        pcm.resize(frames * channels);
        if (channels == 1 && stereoOut) pcm = widened(pcm);
        ALuint buffer = 0;
        if (!voice.spare.empty()) {
            buffer = voice.spare.back();
            voice.spare.pop_back();
        } else {
            alGetError();
            alGenBuffers(1, &buffer);
            if (alGetError() != AL_NO_ERROR) return false;
        }
        // `channels` is still the decoder's count although the samples may have been widened
        // above, hence the test of stereoOut as well.
        const ALenum fmt = (channels == 2 || stereoOut) ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
        alBufferData(buffer, fmt, pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(int16_t)), decoder.sampleRate());
        alSourceQueueBuffers(voice.source, 1, &buffer);
        // Frames, not samples, so widening does not change the count that playbackPosition later
        // adds up.
        voice.queued.push_back(Piece{buffer, frames});
        return true;
    }

    // Takes back the pieces OpenAL has finished with, then decodes until piecesAhead() are queued
    // or the stream ends. The taken buffers go to `spare`, from which queuePiece draws before
    // creating new ones, so a running stream settles on a fixed set.
    void refill(Voice& voice, bool loop) {
        ALint processed = 0;
        alGetSourcei(voice.source, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed && !voice.queued.empty(); ++i) {
            ALuint buffer = voice.queued.front().buffer;
            alSourceUnqueueBuffers(voice.source, 1, &buffer);
            voice.playedFrames += static_cast<int64_t>(voice.queued.front().frames);
            voice.spare.push_back(voice.queued.front().buffer);
            voice.queued.pop_front();
        }
        while (!voice.streamEnded && voice.queued.size() < piecesAhead()) {
            if (!queuePiece(voice, loop)) voice.streamEnded = true;
        }
        // A stopped source reports its whole queue as processed, so after running dry the old
        // pieces are gone and a restart plays just the new ones. In start's first refill nothing
        // has been processed yet, so playing is left to start.
        ALint state = 0;
        alGetSourcei(voice.source, AL_SOURCE_STATE, &state);
        // A stream that ran dry on a slow frame picks up again.
        if (state == AL_STOPPED && !voice.queued.empty() && processed > 0) alSourcePlay(voice.source);
    }

    bool sounding(const Voice& voice) const {
        if (voice.source == 0) return false;
        ALint state = 0;
        alGetSourcei(voice.source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) return true;
        // A stream that stopped with data left to decode has merely run dry; it counts as sounding
        // so that service keeps it and refill can restart it.
        return voice.streaming() && !voice.streamEnded && state != AL_INITIAL;
    }

    // Per-frame and per-slice work: released clips stop, streams decode ahead, finished
    // voices give their sources back, unused buffers are freed.
    void service() {
        for (auto& [id, source] : sources) {
            for (auto& voice : source.voices) {
                if (voice->clip == nullptr || !voice->clip->hasAudioData()) {
                    // The voice stays in the list with source 0, and the erase below removes it.
                    releaseVoice(*voice);
                    continue;
                }
                // Passing the current flag on each refill is how a loop change reaches a stream;
                // one-shots pass false.
                if (voice->streaming()) refill(*voice, voice->main && source.loop);
            }
            std::erase_if(source.voices, [&](const std::unique_ptr<Voice>& voice) {
                if (voice->source != 0 && sounding(*voice)) return false;
                releaseVoice(*voice);
                return true;
            });
        }
        // Comes after the voices were released, since that detaches their buffers. A buffer still
        // attached to a source stays in the map and is tried again at the next service.
        for (auto it = buffers.begin(); it != buffers.end();) {
            std::shared_ptr<SoundClip> clip = it->second.clip.lock();
            if (clip == nullptr || !clip->hasAudioData()) {
                if (!bufferInUse(it->second.buffer)) {
                    alDeleteBuffers(1, &it->second.buffer);
                    it = buffers.erase(it);
                    continue;
                }
            }
            ++it;
        }
    }

    bool bufferInUse(ALuint buffer) const {
        for (const auto& [id, source] : sources) {
            for (const auto& voice : source.voices) {
                // Streaming voices queue buffers of their own, not ones from the cache.
                if (voice->source == 0 || voice->streaming()) continue;
                ALint attached = 0;
                alGetSourcei(voice->source, AL_BUFFER, &attached);
                if (static_cast<ALuint>(attached) == buffer) return true;
            }
        }
        return false;
    }

    void applyGain(Source& source, Voice& voice) {
        // The product is clamped, not the factors: volume 0.5 with a one-shot scale of 1.6 gives
        // 0.8, with a scale of 3 it gives 1.0.
        alSourcef(voice.source, AL_GAIN, std::clamp(source.volume * voice.scale, 0.0f, 1.0f));
    }

    // Makes room by ending one one-shot: the first in the list of the lowest source id that has
    // one. Voices are appended as they start, so that is the earliest within its source, though
    // another source may hold an older one. Main voices are not touched; when nothing but those
    // exist, nothing changes and start gives up.
    void dropOldestOneShot() {
        Source* oldestSource = nullptr;
        for (auto& [id, source] : sources) {
            for (auto& voice : source.voices) {
                if (!voice->main) {
                    oldestSource = &source;
                    break;
                }
            }
            if (oldestSource) break;
        }
        if (oldestSource == nullptr) return;
        auto it = std::find_if(oldestSource->voices.begin(), oldestSource->voices.end(),
                               [](const auto& v) { return !v->main; });
        releaseVoice(**it);
        oldestSource->voices.erase(it);
    }

    // Builds a voice completely before adding it to the source's list, so a failure on the way
    // leaves the list as it was. Early returns after a source was taken go through releaseVoice,
    // which hands back the OpenAL source and the count.
    void start(SourceId id, Source& source, const std::shared_ptr<SoundClip>& clip, bool main, float scale) {
        if (clip == nullptr || !clip->hasAudioData()) return;
        if (voiceCount >= kMaxVoices) dropOldestOneShot();
        if (voiceCount >= kMaxVoices) return;
        auto voice = std::make_unique<Voice>();
        voice->clip = clip;
        voice->main = main;
        voice->scale = scale;
        voice->source = takeSource();
        if (voice->source == 0) return;
        // Counted as soon as the source is held, because releaseVoice subtracts one for a nonzero
        // source.
        ++voiceCount;
        const ALuint s = voice->source;
        // Fixed at the listener's own position with no rolloff, so distance and direction have no
        // effect on the level.
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(s, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
        // Direct channels send left and right straight to the matching outputs; a mono output has
        // no such pair, so there the normal mixing is kept.
        alSourcei(s, AL_DIRECT_CHANNELS_SOFT, stereoOut ? AL_TRUE : AL_FALSE);
        applyGain(source, *voice);
        if (clip->streaming()) {
            voice->decoder = clip->openStream();
            // OpenAL's looping would repeat the queued pieces instead of the clip; a stream loops
            // by rewinding its decoder in queuePiece.
            alSourcei(s, AL_LOOPING, AL_FALSE);
            if (voice->decoder == nullptr) {
                releaseVoice(*voice);
                return;
            }
            refill(*voice, main && source.loop);
            // Not even one piece could be decoded, so there is nothing to start.
            if (voice->queued.empty()) {
                releaseVoice(*voice);
                return;
            }
        } else {
            const ALuint buffer = bufferFor(clip);
            if (buffer == 0) {
                releaseVoice(*voice);
                return;
            }
            alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
            alSourcei(s, AL_LOOPING, main && source.loop ? AL_TRUE : AL_FALSE);
        }
        alSourcePlay(s);
        (void)id;
        source.voices.push_back(std::move(voice));
    }

    Source* find(SourceId id) {
        auto it = sources.find(id);
        return it == sources.end() ? nullptr : &it->second;
    }
    const Source* find(SourceId id) const {
        auto it = sources.find(id);
        return it == sources.end() ? nullptr : &it->second;
    }
};

OpenAlBackend::OpenAlBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is a complete type, as unique_ptr needs that to delete it.
OpenAlBackend::~OpenAlBackend() = default;

namespace {

#ifdef VELMO_HAVE_ALSA
// ALSA's library prints its complaints (no card, no default PCM) on standard error itself
// while OpenAL Soft probes it; they become debug lines of the module's log.
void alsaLine(const char* file, int line, const char* function, int error, const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    logDebug("ALSA: ", text, " (", file ? file : "?", ":", std::to_string(line), " ", function ? function : "?",
             error != 0 ? std::string(": ") + snd_strerror(error) : std::string(), ")");
}
#endif

// OpenAL Soft reports its own failures on standard error; the module logs its one line
// instead. A level the user set in the environment is kept.
void quietOpenAl() {
    // The static initializer runs once per process, ahead of the first device being opened. The
    // final 0 given to setenv keeps a value that is already set.
    static const bool once = [] {
        ::setenv("ALSOFT_LOGLEVEL", "0", 0);
#ifdef VELMO_HAVE_ALSA
        snd_lib_error_set_handler(alsaLine);
#endif
        return true;
    }();
    (void)once;
}

}  // namespace

// An empty name picks the default device. On a failure return, Impl's destructor closes whatever
// had been opened by then.
Result<std::shared_ptr<OpenAlBackend>> OpenAlBackend::openDevice(const std::string& deviceName) {
    quietOpenAl();
    auto impl = std::make_unique<Impl>();
    impl->device = alcOpenDevice(deviceName.empty() ? nullptr : deviceName.c_str());
    if (impl->device == nullptr) {
        return fail("no audio output device", deviceName.empty() ? std::string() : " named " + deviceName);
    }
    // A list of name and value pairs ended by 0. Stereo sources are requested because mono clips
    // are widened to stereo too.
    const ALCint attributes[] = {ALC_STEREO_SOURCES, static_cast<ALCint>(kMaxVoices), 0};
    impl->context = alcCreateContext(impl->device, attributes);
    if (impl->context == nullptr || alcMakeContextCurrent(impl->context) != ALC_TRUE) {
        return fail("the audio device refused a context");
    }
    alDistanceModel(AL_NONE);
    return std::make_shared<OpenAlBackend>(std::move(impl));
}

Result<std::shared_ptr<OpenAlBackend>> OpenAlBackend::openLoopback(const Clock& clock, SampleSink sink,
                                                                   LoopbackFormat format) {
    quietOpenAl();
    if (format.channels != 1 && format.channels != 2) return fail("loopback output wants 1 or 2 channels");
    if (format.sampleRate < 8000 || format.sampleRate > 192000) return fail("loopback sample rate out of range");
    if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE) return fail("OpenAL has no loopback device");
    auto impl = std::make_unique<Impl>();
    impl->loopback = true;
    impl->format = format;
    impl->stereoOut = format.channels == 2;
    // Kept as a pointer and read by catchUp on later calls, so the clock must outlive the backend.
    impl->clock = &clock;
    impl->sink = std::move(sink);
    impl->device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (impl->device == nullptr) return fail("the OpenAL loopback device could not be opened");
    const ALCenum channels = format.channels == 2 ? ALC_STEREO_SOFT : ALC_MONO_SOFT;
    if (alcIsRenderFormatSupportedSOFT(impl->device, format.sampleRate, channels, ALC_FLOAT_SOFT) != ALC_TRUE) {
        return fail("the loopback device cannot render that format");
    }
    // Float output (no dither), no limiter and no HRTF: what is mixed is what comes out.
    const ALCint attributes[] = {ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FORMAT_CHANNELS_SOFT,
                                 channels,
                                 ALC_FREQUENCY,
                                 format.sampleRate,
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT,
                                 ALC_FALSE,
                                 ALC_STEREO_SOURCES,
                                 static_cast<ALCint>(kMaxVoices),
                                 0};
    impl->context = alcCreateContext(impl->device, attributes);
    if (impl->context == nullptr || alcMakeContextCurrent(impl->context) != ALC_TRUE) {
        return fail("the loopback device refused a context");
    }
    alDistanceModel(AL_NONE);
    // Taken last, so the time spent on setting up is not rendered as silence.
    impl->startNanos = clock.monotonicNanos();
    return std::make_shared<OpenAlBackend>(std::move(impl));
}

bool OpenAlBackend::isLoopback() const { return impl_->loopback; }
const LoopbackFormat& OpenAlBackend::format() const { return impl_->format; }
int64_t OpenAlBackend::renderedFrames() const { return impl_->rendered; }

AudioBackend::SourceId OpenAlBackend::createSource() {
    const SourceId id = impl_->next++;
    // operator[] creates the entry with its defaults, volume 1 and no loop; without it find would
    // return null for this id.
    impl_->sources[id];
    return id;
}

void OpenAlBackend::destroySource(SourceId id) {
    impl_->catchUp();
    auto it = impl_->sources.find(id);
    if (it == impl_->sources.end()) return;
    for (auto& voice : it->second.voices) impl_->releaseVoice(*voice);
    impl_->sources.erase(it);
}

void OpenAlBackend::setVolume(SourceId id, float volume) {
    impl_->catchUp();
    Impl::Source* source = impl_->find(id);
    if (source == nullptr) return;
    source->volume = volume;
    for (auto& voice : source->voices) impl_->applyGain(*source, *voice);
}

void OpenAlBackend::setLoop(SourceId id, bool loop) {
    impl_->catchUp();
    Impl::Source* source = impl_->find(id);
    if (source == nullptr) return;
    source->loop = loop;
    for (auto& voice : source->voices) {
        // Clips in a single buffer are looped by OpenAL itself; streams pick up source->loop at
        // their next refill, and one-shots do not loop.
        if (voice->main && !voice->streaming()) alSourcei(voice->source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    }
}

void OpenAlBackend::play(SourceId id, const std::shared_ptr<SoundClip>& clip) {
    impl_->catchUp();
    Impl::Source* source = impl_->find(id);
    if (source == nullptr) return;
    // Removes the main voice before starting the new one, which frees its OpenAL source and its
    // place under kMaxVoices. One-shots of the source go on.
    std::erase_if(source->voices, [&](const std::unique_ptr<Impl::Voice>& voice) {
        if (!voice->main) return false;
        impl_->releaseVoice(*voice);
        return true;
    });
    impl_->start(id, *source, clip, true, 1.0f);
}

void OpenAlBackend::playOneShot(SourceId id, const std::shared_ptr<SoundClip>& clip, float volumeScale) {
    impl_->catchUp();
    Impl::Source* source = impl_->find(id);
    if (source == nullptr) return;
    impl_->start(id, *source, clip, false, volumeScale);
}

void OpenAlBackend::stop(SourceId id) {
    impl_->catchUp();
    Impl::Source* source = impl_->find(id);
    if (source == nullptr) return;
    for (auto& voice : source->voices) impl_->releaseVoice(*voice);
    // The source entry stays, with its volume and loop flag, ready for the next play.
    source->voices.clear();
}

bool OpenAlBackend::isPlaying(SourceId id) const {
    // Binds without catching up, so on the loopback the answer is as of the last rendering.
    impl_->bind();
    const Impl::Source* source = impl_->find(id);
    if (source == nullptr) return false;
    return std::any_of(source->voices.begin(), source->voices.end(),
                       [&](const auto& voice) { return impl_->sounding(*voice); });
}

double OpenAlBackend::playbackPosition(SourceId id) const {
    impl_->bind();
    const Impl::Source* source = impl_->find(id);
    if (source == nullptr || source->voices.empty()) return 0.0;
    // New voices are appended, so the last in the list is the one started last.
    const Impl::Voice& voice = *source->voices.back();
    if (!impl_->sounding(voice) || voice.clip->sampleRate() <= 0) return 0.0;
    ALint offset = 0;
    alGetSourcei(voice.source, AL_SAMPLE_OFFSET, &offset);
    int64_t frame = offset;
    // OpenAL counts the offset from the oldest piece still queued, so frames already unqueued are
    // added. For a looping clip of 5000 frames, pieces of 4096 and 904 played plus an offset of
    // 300 make 5300, and the remainder below gives frame 300.
    if (voice.streaming()) frame += voice.playedFrames;
    if (voice.clip->frames() > 0) frame %= voice.clip->frames();
    return static_cast<double>(frame) / voice.clip->sampleRate();
}

void OpenAlBackend::update(int64_t nowNanos) {
    impl_->bind();
    if (impl_->loopback) impl_->renderUntil(nowNanos);
    else impl_->service();
}

void OpenAlBackend::setPaused(bool paused) {
    Impl& impl = *impl_;
    // The loopback advances with the module's clock and needs no pause. A repeated pause must be
    // ignored: it would clear pausedSources, find nothing playing, and leave nothing to resume.
    if (impl.loopback || paused == impl.paused) return;
    impl.paused = paused;
    impl.bind();
    if (alcIsExtensionPresent(impl.device, "ALC_SOFT_pause_device") == ALC_TRUE) {
        if (paused) alcDevicePauseSOFT(impl.device);
        else alcDeviceResumeSOFT(impl.device);
        return;
    }
    if (paused) {
        impl.pausedSources.clear();
        for (auto& [id, source] : impl.sources) {
            for (auto& voice : source.voices) {
                ALint state = AL_STOPPED;
                alGetSourcei(voice->source, AL_SOURCE_STATE, &state);
                // Remembers just the sources that were playing, so resuming does not restart ones
                // that had already finished.
                if (state == AL_PLAYING) {
                    alSourcePause(voice->source);
                    impl.pausedSources.push_back(voice->source);
                }
            }
        }
    } else {
        for (ALuint source : impl.pausedSources) alSourcePlay(source);
        impl.pausedSources.clear();
    }
}

// Installs a backend in either case and returns the one it installed; a missing device is logged
// and replaced by silence instead of being reported to the caller.
std::shared_ptr<AudioBackend> openDefaultAudio() {
    Result<std::shared_ptr<OpenAlBackend>> device = OpenAlBackend::openDevice();
    if (!device) {
        logLine("audio device unavailable:", device.message());
        setAudioBackend(silentBackend());
        return silentBackend();
    }
    std::shared_ptr<AudioBackend> backend = std::move(device).value();
    setAudioBackend(backend);
    return backend;
}

// --- WAV file output -----------------------------------------------------------------------

namespace {
// The canonical 44-byte header of 16-bit PCM.
constexpr size_t kWavHeaderSize = 44;

void putLe(uint8_t* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
std::vector<uint8_t> wavHeader(const LoopbackFormat& format, int64_t frames) {
    const auto blockAlign = static_cast<uint32_t>(format.channels * 2);
    const uint64_t dataBytes64 = static_cast<uint64_t>(frames) * blockAlign;
    // Capped so that 36 + dataBytes still fits the 32-bit RIFF size. One second of 48 kHz stereo
    // has blockAlign 4, so 192000 data bytes and a RIFF size of 192036.
    const auto dataBytes = static_cast<uint32_t>(std::min<uint64_t>(dataBytes64, 0xFFFFFFFFu - 36));
    std::array<uint8_t, kWavHeaderSize> h{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
    putLe(&h[4], 36 + dataBytes, 4);
    putLe(&h[16], 16, 4);
    putLe(&h[20], 1, 2);
    putLe(&h[22], static_cast<uint32_t>(format.channels), 2);
    putLe(&h[24], static_cast<uint32_t>(format.sampleRate), 4);
    putLe(&h[28], static_cast<uint32_t>(format.sampleRate) * blockAlign, 4);
    putLe(&h[32], blockAlign, 2);
    putLe(&h[34], 16, 2);
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    putLe(&h[40], dataBytes, 4);
    return {h.begin(), h.end()};
}
}  // namespace

Result<std::shared_ptr<WavFileWriter>> WavFileWriter::create(const std::string& path, LoopbackFormat format) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return fail("cannot create the WAV file ", path);
    auto writer = std::make_shared<WavFileWriter>(file, format);
    // A header for zero frames reserves the 44 bytes; close overwrites it once the length is
    // known. If this write fails the writer is still returned, and close reports the failure.
    const std::vector<uint8_t> header = wavHeader(format, 0);
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) writer->failed_ = true;
    return writer;
}

// Finishes the file if close was not called, but drops the result; call close to learn of a failed
// write.
WavFileWriter::~WavFileWriter() { (void)close(); }

void WavFileWriter::write(std::span<const int16_t> samples) {
    // Once a write has failed or the file is closed, further samples are ignored.
    if (file_ == nullptr || failed_) return;
    // WAV is little-endian, as are the machines this runs on; convert where it is not.
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto v = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
    // Samples are interleaved: 9600 values in stereo are 4800 frames.
    frames_ += static_cast<int64_t>(samples.size()) / format_.channels;
}

Status WavFileWriter::close() {
    if (file_ == nullptr) return {};
    const std::vector<uint8_t> header = wavHeader(format_, frames_);
    // The new header has the same size as the reserved one, so it replaces exactly those bytes and
    // leaves the samples in place.
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        failed_ = true;
    }
    // fclose writes out what is still buffered, so its failure also means an incomplete file. It
    // runs after earlier failures too, to release the handle.
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    if (failed_) return fail("the WAV file could not be written completely");
    return {};
}

}  // namespace velmo
