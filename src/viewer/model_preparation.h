// Model preparation: what placing a model package's model will need, loaded on worker
// threads while the load routine waits, so that no frame decodes anything: the template's
// glTF files (parsed) and their pictures (decoded, with mip levels), "BGImage.png" as a
// texture, and the information and voice clips (decoded). The routine resumes on the first
// frame after the last job ended and places the model from these in one short step.
//
// Nothing here decides what a load shows or says: a piece that is missing is absent, one that
// is broken is absent with the error the placement logs, as the same step did when it loaded
// the piece itself; template and glTF failures come back from the package's template load.
//
// Ownership: the result shares the package's content; the jobs hold the package until they
// end, so a routine that stops waiting (superseded, or its object destroyed) loses nothing.
//
// Thread safety: prepareModel is called on the main thread; the jobs run on `workers` and
// complete the Operation on the thread that ends the last one; the result is read on the
// main thread once the Operation is done.
#pragma once

#include <memory>
#include <string>

#include "platform/routine.h"
#include "platform/workers.h"

namespace velmo {

class AssetPackage;
class SoundClip;
class Texture;

// CPU seconds of the threads that spent them (parallel work sums past the wall time), but
// for `prepared`, a wall time.
struct ModelLoadReport {
    double open = 0;          // main thread: map, unscramble, read the directory
    double readAndCheck = 0;  // CRC checks and inflating of the entries read
    double gltf = 0;          // glTF parsing and conversion
    double pictures = 0;      // picture decoding and mip levels
    double pictureLevels = 0; // of which outside the decoders: checksums and mip levels
    double sounds = 0;        // sound clip decoding
    double prepared = 0;      // wall time from the start of the jobs to the end of the last one
    double placement = 0;     // main thread: template copy, background, clips
    uint64_t bytesRead = 0;   // package bytes handed out and checked
};

struct PreparedClip {
    std::shared_ptr<SoundClip> clip;  // null when absent or broken
    std::string error;                // why a present clip is unusable
};

struct PreparedModel {
    std::shared_ptr<AssetPackage> package;
    std::shared_ptr<const Texture> background;  // "BGImage.png"; null when absent or broken
    std::string backgroundError;
    PreparedClip infoClip, voiceClip;           // M + ".mp3", M + "_voice.mp3"
    ModelLoadReport report;
};

// The jobs of one preparation: `done` completes when they have ended; cancelling `jobs`
// (a superseded load) skips the ones not started, so `done` comes soon, incomplete.
struct Preparation {
    Operation<std::shared_ptr<const PreparedModel>> done;
    JobGroup jobs;
};

// Starts the jobs for the model `modelName` of `package`.
Preparation prepareModel(std::shared_ptr<AssetPackage> package, const std::string& modelName, Workers& workers);

}  // namespace velmo
