// SoundPlayer: the module's one place where sound plays, with all of its state at class
// level: a music channel, a main effect channel and a second effect channel, each switched
// on and off by a stored switch.
//
// This first form holds the two switches and the operations the host bridge calls:
// SetSoundOn sets both switches, StopFX ends the main channel's effect (there is none to
// end until the audio work brings the channels and the stored preferences).
//
// Thread safety: main thread only.
#pragma once

namespace velmo {

class SoundPlayer {
public:
    static inline bool musicOn = true;
    static inline bool soundfxOn = true;

    static void SetMuisc(bool flag) {
        if (musicOn != flag) musicOn = flag;
    }
    static void SetFX(bool flag) {
        if (soundfxOn != flag) soundfxOn = flag;
    }
    static void SetSoundOn(bool flag) {
        SetMuisc(flag);
        SetFX(flag);
    }
    static void StopFX() {}
};

}  // namespace velmo
