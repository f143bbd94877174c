/*
 * Picks or builds the backend that plays the module's sound, and on destruction uninstalls it only
 * if it was put in place here. open() settles backend_ and installedHere_ together, setPaused()
 * forwards to that backend, and the destructor relies on the flag.
 */
#include "module/sound_output.h"

#include "platform/audio/openal_backend.h"
#include "platform/log.h"

namespace velmo {

Result<std::unique_ptr<SoundOutput>> SoundOutput::open(const SoundOutputOptions& options, const Clock& clock) {
    auto output = std::unique_ptr<SoundOutput>(new SoundOutput());
    if (options.wavPath.empty()) {
        if (audioBackend() != silentBackend()) {
            output->backend_ = audioBackend();
            return output;
        }
        output->backend_ = openDefaultAudio();
        output->installedHere_ = true;
        return output;
    }
    Result<std::shared_ptr<WavFileWriter>> writer = WavFileWriter::create(options.wavPath, {});
    if (!writer) return writer.error();
    output->writer_ = std::move(writer).value();
    // The callback captures its own reference to the writer, so the writer lives as long as the
    // callback may deliver samples.
    Result<std::shared_ptr<OpenAlBackend>> loopback = OpenAlBackend::openLoopback(
        clock, [writer = output->writer_](std::span<const int16_t> samples) { writer->write(samples); });
    if (!loopback) return loopback.error();
    output->backend_ = std::move(loopback).value();
    setAudioBackend(output->backend_);
    output->installedHere_ = true;
    return output;
}

SoundOutput::~SoundOutput() {
    if (installedHere_) setAudioBackend(nullptr);
    // Our backend reference goes before the writer is closed, because the loopback's callback
    // writes into that file.
    backend_.reset();
    if (writer_) {
        if (Status closed = writer_->close(); !closed) logLine("sound output:", closed.message());
    }
}

void SoundOutput::setPaused(bool paused) {
    if (backend_) backend_->setPaused(paused);
}

}  // namespace velmo
