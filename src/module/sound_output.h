// SoundOutput: where a ModuleView's sound goes. It is installed before the view builds its
// module and taken down after the module is gone (the module's audio sources play on it).
//
//   open({}, clock)        the backend whoever runs the module installed (a test's recording
//                          backend), else the default audio device, else silence (logged
//                          once as "audio device unavailable:" + reason)
//   open({wavPath}, clock) OpenAL Soft's loopback device, mixing in step with `clock` (800
//                          sample frames of 48 kHz stereo per 1/60 s of it), written to the
//                          WAV file, whose length is then the module time that went by
//
// setPaused(true) holds the sound while the host is paused (the device's mixing; a loopback
// stands still with its clock anyway) and setPaused(false) lets it go on.
//
// Ownership: takes down what it installed and closes the WAV file when destroyed (a failure
// to finish the file is logged as "sound output:" + reason); a backend installed by someone
// else stays installed. `clock` must outlive it.
// Thread safety: the module's main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/audio_backend.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace velmo {

class WavFileWriter;

struct SoundOutputOptions {
    std::string wavPath;  // "" = a device (see above)
};

class SoundOutput {
public:
    // Fails only when the WAV file cannot be written or the loopback device not opened.
    static Result<std::unique_ptr<SoundOutput>> open(const SoundOutputOptions& options, const Clock& clock);
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    void setPaused(bool paused);

private:
    SoundOutput() = default;
    std::shared_ptr<AudioBackend> backend_;  // what plays (ours or the one found installed)
    bool installedHere_ = false;
    std::shared_ptr<WavFileWriter> writer_;
};

}  // namespace velmo
