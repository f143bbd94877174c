/*
 * Reads the component from template JSON and, once started, plays its clips through the static
 * SoundPlayer. The random chain needs no per-frame update: playRandomClip schedules its own name
 * with invoke, and receive turns that name back into the call. Both sides use one constant,
 * because a name that receive does not know would end the chain.
 */
#include "audio/EnviromentSound.h"

#include "audio/SoundPlayer.h"
#include "platform/assets/component_registry.h"
#include "platform/assets/template_fields.h"
#include "platform/scene.h"

namespace velmo {
namespace {

constexpr const char* kPlayRandomClip = "playRandomClip";

// Looks up the entry's data and decodes it. Each failure is returned with the component's name in
// front, so the template's error tells which type rejected it.
Result<std::shared_ptr<SoundClip>> readClip(const std::string& entry, const ComponentReadContext& context) {
    if (!context.soundClip) return fail("EnviromentSound: no sound clips are available to this template");
    auto data = context.soundClip(entry);
    if (!data) return fail("EnviromentSound: ", data.message());
    auto clip = decodeSoundClip(data.value());
    if (!clip) return fail("EnviromentSound: ", clip.message());
    return std::move(clip).value();
}

Result<std::unique_ptr<Component>> readEnviromentSound(const nlohmann::json& fields, const ComponentReadContext& context) {
    auto sound = std::make_unique<EnviromentSound>();
    std::vector<std::string> clips;
    // The first bad entry ends the read, and the partly filled component is freed with its
    // unique_ptr.
    if (Status s = readField(fields, "EnviromentSound", "audioClipList", clips); !s) return s.error();
    for (const std::string& entry : clips) {
        auto clip = readClip(entry, context);
        if (!clip) return clip.error();
        sound->audioClipList.push_back(std::move(clip).value());
    }
    std::string loop;
    if (Status s = readField(fields, "EnviromentSound", "bgClip", loop); !s) return s.error();
    // An empty name leaves bgClip null, which start() skips.
    if (!loop.empty()) {
        auto clip = readClip(loop, context);
        if (!clip) return clip.error();
        sound->bgClip = std::move(clip).value();
    }
    return std::unique_ptr<Component>(std::move(sound));
}

}  // namespace

void EnviromentSound::start() {
    if (!audioClipList.empty()) randomDelayAtBegin();
    if (bgClip) SoundPlayer::PlayBGMusic(bgClip);
}

void EnviromentSound::randomDelayAtBegin() {
    const int delay = scene().random().range(3, 6);
    invoke(kPlayRandomClip, delay);
}

void EnviromentSound::playRandomClip() {
    // An empty list can only come from code that emptied it after start; it ends the chain.
    if (audioClipList.empty()) return;
    // The upper bound is exclusive, so 4 clips give k from 0 to 3, a valid index each time. The
    // same clip may come up twice running.
    const int k = scene().random().range(0, static_cast<int>(audioClipList.size()));
    SoundPlayer::PlayShotFX(audioClipList[static_cast<size_t>(k)], kAmbientVolume);
    const int delay = scene().random().range(6, 18);
    invoke(kPlayRandomClip, delay);
}

// False tells the caller that the name was not handled here.
bool EnviromentSound::receive(std::string_view method, const std::optional<std::string>& /*argument*/) {
    if (method == kPlayRandomClip) {
        playRandomClip();
        return true;
    }
    return false;
}

// The field names listed here repeat those the reader asks for, so a new field has to be added in
// both places.
Status registerEnviromentSound(ComponentRegistry& registry) {
    return registry.add({"EnviromentSound", {"audioClipList", "bgClip"}, readEnviromentSound,
                         "An environment's sound: its loop on the music channel at start; one of its clips at volume 0.3 after 3 to 5 s, then every 6 to 17 s, on the second effect channel.",
                         {{"audioClipList", "the clips' sound entries"},
                          {"bgClip", "the loop's sound entry"}}});
}

}  // namespace velmo
