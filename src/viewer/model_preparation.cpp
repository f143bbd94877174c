/*
 * Splits the loading of one model package into worker jobs in a single JobGroup: the template's
 * own jobs, the background picture and the two sound clips. The jobs posted here each write
 * different members of a shared PreparedModel, so they need no lock between them; only the sound
 * time is shared, and it is atomic. When the group has ended, the closing callback fills the
 * report and completes the Operation.
 */
#include "viewer/model_preparation.h"

#include <atomic>
#include <chrono>

#include "platform/assets/asset_package.h"
#include "platform/audio/sound_clip.h"
#include "platform/clock.h"
#include "platform/render/texture.h"

namespace velmo {
namespace {

using Wall = std::chrono::steady_clock;

double secondsSince(Wall::time_point start) { return std::chrono::duration<double>(Wall::now() - start).count(); }

PreparedClip prepareClip(AssetPackage& package, const std::string& entry) {
    const EntryInfo* info = package.find(entry);
    // An absent entry, or one of another kind, gives neither clip nor error, so the load stays
    // silent about it.
    if (!info || info->kind != AssetKind::soundClip) return {};
    Result<std::shared_ptr<SoundClip>> clip = loadSoundClip(package, entry);
    if (!clip) return {nullptr, clip.message()};
    return {std::move(clip).value(), {}};
}

}  // namespace

Preparation prepareModel(std::shared_ptr<AssetPackage> package, const std::string& modelName, Workers& workers) {
    Operation<std::shared_ptr<const PreparedModel>> done;
    auto prepared = std::make_shared<PreparedModel>();
    prepared->package = package;
    auto soundNanos = std::make_shared<std::atomic<int64_t>>(0);
    const auto start = Wall::now();
    // Read before any job is posted, so that the difference taken at the end covers this
    // preparation's work.
    const PackageCosts before = package->costs();
    JobGroup group(workers);

    package->prepareTemplate(modelName + ".objt", group);
    group.post([prepared] {
        AssetPackage& p = *prepared->package;
        const EntryInfo* info = p.find("BGImage.png");
        if (!info || info->kind != AssetKind::picture) return;
        auto picture = p.decodedPicture("BGImage.png");
        if (!picture) {
            prepared->backgroundError = picture.message();
            return;
        }
        prepared->background = Texture::fromDecoded(std::move(picture).value());
    });
    // The reference to `group` is used only during this call; the posted job captures by value
    // because it may run after the call returned.
    const auto clipJob = [&group, soundNanos](std::shared_ptr<PreparedModel> into, PreparedClip PreparedModel::*clip,
                                              std::string entry) {
        group.post([into, clip, entry = std::move(entry), soundNanos] {
            const int64_t started = threadCpuNanos();
            (*into).*clip = prepareClip(*into->package, entry);
            soundNanos->fetch_add(threadCpuNanos() - started);
        });
    };
    clipJob(prepared, &PreparedModel::infoClip, modelName + ".mp3");
    clipJob(prepared, &PreparedModel::voiceClip, modelName + "_voice.mp3");

    group.close([done, prepared, soundNanos, start, before] {
        const PackageCosts after = prepared->package->costs();
        ModelLoadReport& report = prepared->report;
        report.readAndCheck = after.check - before.check;
        report.gltf = after.gltf - before.gltf;
        report.pictures = after.pictures - before.pictures;
        report.pictureLevels = after.pictureLevels - before.pictureLevels;
        report.bytesRead = after.bytesRead - before.bytesRead;
        // Summed over both clip jobs: 30 ms and 20 ms give 0.05 s even when they ran side by side.
        report.sounds = static_cast<double>(soundNanos->load()) / 1e9;
        report.prepared = secondsSince(start);
        done.complete(prepared);
    });
    return {done, group};
}

}  // namespace velmo
