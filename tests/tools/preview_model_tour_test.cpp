// velmo-preview as a real process on the sample Fox package: a screenshot after the load, a
// scripted one-finger drag, a second screenshot. The camera orbits, so the two frames
// differ where the fox is; --audio-out holds the information clip that the load starts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/pictures.h"
#include "support/process.h"
#include "support/test_support.h"

namespace velmo {
namespace {

using test::readPng;
using test::runCommand;

// The fox's fur: clearly more red than blue (the sky clear colour is blue).
bool foxPixel(const uint8_t* p) { return p[0] > p[2] + 40; }

#if defined(VELMO_PREVIEW_PATH) && defined(VELMO_SAMPLE_DAT)
TEST(PreviewModelTour, DragTurnsTheCameraAndTheInformationClipSounds) {
    test::TempDir dir;
    const std::string before = dir.file("before.png"), after = dir.file("after.png"), wav = dir.file("tour.wav");
    const std::string acting = dir.file("acting.png");
    const std::string script = dir.file("tour.txt");
    std::string text = "setMessageActivity com.example.Receiver\n@frames 1\nloadAsset " + std::string(VELMO_SAMPLE_DAT) +
                       "\n@frames 2\n@screenshot " + before + "\n@touch 0 began 900 300\n@frames 1\n";
    for (int x = 870; x >= 600; x -= 30) text += "@touch 0 moved " + std::to_string(x) + " 300\n@frames 1\n";
    text += "@touch 0 ended 600 300\n@seconds 3\n@screenshot " + after + "\n";
    // The camera has come to rest: what changes now is the skinned fox's pose.
    text += "playAction\n@frames 20\n@screenshot " + acting + "\n@quit\n";
    test::put(script, text);
    const std::string out = dir.file("out.txt");
    ASSERT_EQ(runCommand(std::string(VELMO_PREVIEW_PATH) + " --data " + dir.file("data") + " --size 640x360 --audio-out " + wav +
                  " --script " + script + " > " + out + " 2> " + dir.file("err.txt")),
              0)
        << test::slurp(dir.file("err.txt"));
    EXPECT_NE(test::slurp(out).find("MSG_Load_Model_Complete"), std::string::npos) << test::slurp(out);

    const PixelImage a = readPng(before), b = readPng(after);
    ASSERT_EQ(a.width, 640);
    ASSERT_EQ(b.width, 640);
    int foxA = 0, foxB = 0, changedOnFox = 0, changedElsewhere = 0;
    for (size_t i = 0; i + 3 < a.pixels.size(); i += 4) {
        const bool inA = foxPixel(&a.pixels[i]), inB = foxPixel(&b.pixels[i]);
        foxA += inA;
        foxB += inB;
        const bool changed = std::memcmp(&a.pixels[i], &b.pixels[i], 3) != 0;
        if (changed && (inA || inB)) ++changedOnFox;
        if (changed && !inA && !inB) ++changedElsewhere;
    }
    EXPECT_GT(foxA, 300) << "the fox is on screen after the load";
    EXPECT_GT(foxB, 300) << "and after the drag";
    EXPECT_GT(changedOnFox, 300) << "the drag turned the view where the fox is";
    EXPECT_LT(changedElsewhere, changedOnFox) << "the sky around it stays";

    // Posed by its animation: the running fox covers other pixels than the surveying one,
    // with the camera still.
    const PixelImage c = readPng(acting);
    int posedChange = 0;
    for (size_t i = 0; i + 3 < b.pixels.size() && i + 3 < c.pixels.size(); i += 4) {
        posedChange += foxPixel(&b.pixels[i]) != foxPixel(&c.pixels[i]);
    }
    EXPECT_GT(posedChange, 300) << "the action animation poses the skin";

    // The WAV: 44-byte header, then 16-bit samples; the information clip is audible.
    const std::string sound = test::slurp(wav);
    ASSERT_GT(sound.size(), 44u + 48000u);
    int peak = 0;
    for (size_t i = 44; i + 1 < sound.size(); i += 2) {
        int16_t sample = 0;
        std::memcpy(&sample, sound.data() + i, 2);
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    EXPECT_GT(peak, 1000) << "the information clip plays";
}
#endif

}  // namespace
}  // namespace velmo
