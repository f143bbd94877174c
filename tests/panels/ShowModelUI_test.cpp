// The model icon bar: the highlight as a table of setSelectBG calls (in range, again, the
// "none" of -1 and the out-of-range ones that change nothing), the icons from a resources
// package made here (found, missing, broken, not a picture, more names than buttons), and
// buttons that have lost their icon or their object.
#include "panels/ShowModelUI.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "panels/panel_scene.h"
#include "platform/assets/asset_package.h"
#include "platform/assets/picture.h"
#include "platform/clock.h"
#include "platform/scene.h"

namespace velmo {
namespace {

// An 8 by 8 picture of one opaque colour: 64 pixels of four bytes each. If encoding fails, the
// expectation records it and an empty vector comes back, so the failed Result is never asked for
// its value.
std::vector<uint8_t> solidPng(uint8_t r, uint8_t g, uint8_t b) {
    PixelImage image;
    image.width = image.height = 8;
    image.channels = 4;
    for (int i = 0; i < 64; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, 255});
    Result<std::vector<uint8_t>> png = encodePng(image);
    EXPECT_TRUE(png) << png.message();
    return png ? std::move(png).value() : std::vector<uint8_t>{};
}

// An in-memory package with two good icons and two that must not become icons: Broken.png starts
// like a PNG but holds no picture, and Notes exists only as a .txt. The tests pass the bare names,
// such as "Red", without folder or extension.
std::shared_ptr<BuiltInResources> iconResources() {
    PackageWriter writer;
    EXPECT_TRUE(writer.add("HeadIcons/Red.png", solidPng(255, 0, 0)));
    EXPECT_TRUE(writer.add("HeadIcons/Green.png", solidPng(0, 255, 0)));
    EXPECT_TRUE(writer.add("HeadIcons/Broken.png", std::string_view("\x89PNG but not really")));
    EXPECT_TRUE(writer.add("HeadIcons/Notes.txt", std::string_view("a text, not a sprite")));
    Result<std::vector<uint8_t>> bytes = writer.finish();
    EXPECT_TRUE(bytes) << bytes.message();
    auto package = AssetPackage::openMemory(std::move(bytes).value(), "icons.asset");
    EXPECT_TRUE(package) << package.message();
    return std::make_shared<BuiltInResources>(std::move(package).value());
}

// A bar built by addPanels on the icons above. The constructor starts the scene's objects but
// steps no frame, so a test begins before its first frame. bar points to an object that the scene
// holds.
class IconBar : public ::testing::Test {
protected:
    IconBar() : scene(SceneRole::live, clock) {
        SceneObject& loaders = scene.createObject("Loaders");
        panels = addPanels(scene, loaders, iconResources());
        scene.startPending();
        bar = panels.iconBar.get();
    }
    UiImage& background(size_t i) { return *bar->headButtons[i]->object().getComponent<UiImage>(); }
    // The icon is the first child of the button's object. Nothing is checked on the way, so ask
    // only for buttons whose object and child still exist.
    UiImage& icon(size_t i) { return *bar->headButtons[i]->object().child(0)->getComponent<UiImage>(); }
    // "N" normal, "S" selected, one letter a button.
    std::string backgrounds() {
        std::string shown;
        for (size_t i = 0; i < bar->headButtons.size(); ++i) {
            // Compared with the bar's own two sprites; any other sprite gives '?', which matches
            // no expected string.
            const auto& sprite = background(i).sprite;
            shown += sprite == bar->normalBGSprite ? 'N' : sprite == bar->selectBGSprite ? 'S' : '?';
        }
        return shown;
    }
    // "R" red, "G" green, "-" none, "x" anything else, one letter a button.
    std::string icons() {
        std::string shown;
        for (size_t i = 0; i < bar->headButtons.size(); ++i) {
            const UiImage& image = icon(i);
            // A missing sprite counts as "none" only when the image is disabled too.
            if (!image.sprite) {
                shown += image.enabled() ? '?' : '-';
                continue;
            }
            const std::vector<uint8_t>& px = image.sprite->texture->bytes();
            // The first pixel's red and green bytes decide the letter. A sprite on a disabled
            // image gives '?', so each letter vouches for both the sprite and the enabled flag.
            shown += !image.enabled() ? '?' : px[0] == 255 && px[1] == 0 ? 'R' : px[0] == 0 && px[1] == 255 ? 'G' : 'x';
        }
        return shown;
    }

    // Declared before the scene, which is constructed from it: members are initialised in
    // declaration order and destroyed in reverse.
    ManualClock clock;
    Scene scene;
    PanelObjects panels;
    ShowModelUI* bar = nullptr;
};

TEST_F(IconBar, PublishesItselfAndHidesBeforeItsFirstFrame) {
    EXPECT_EQ(ShowModelUI::Instance().get(), bar);
    EXPECT_FALSE(bar->object().activeSelf());
    EXPECT_EQ(bar->selectedIndex(), -1);
    EXPECT_EQ(backgrounds(), "NNNNN");
    ASSERT_EQ(bar->headButtons.size(), static_cast<size_t>(kHeadButtons));
    bar->showUI(false);
    EXPECT_FALSE(bar->iconGroup->activeSelf());
    bar->showUI(true);
    EXPECT_TRUE(bar->iconGroup->activeSelf());
}

// The calls are made in order on a bar with nothing selected; the other two fields are the state
// expected after the last one.
struct HighlightCase {
    std::vector<int32_t> calls;
    std::string backgrounds;
    int32_t selectIndex;
};

// With five buttons, 5 is the first index past the end and -2 the first below the "none" of -1;
// the INT32 limits are the farthest on each side. After a selection of 1, all four leave it at 1.
TEST_F(IconBar, HighlightMovesAndOutOfRangeIndicesChangeNothing) {
    const HighlightCase cases[] = {
        {{2}, "NNSNN", 2},
        {{2, 0}, "SNNNN", 0},
        {{2, 2}, "NNSNN", 2},
        {{4, 3, 1}, "NSNNN", 1},
        {{-1}, "NNNNN", -1},
        {{3, -1}, "NNNNN", -1},
        {{1, 5}, "NSNNN", 1},
        {{1, -2}, "NSNNN", 1},
        {{1, INT32_MAX}, "NSNNN", 1},
        {{1, INT32_MIN}, "NSNNN", 1},
        {{7}, "NNNNN", -1},
    };
    for (const HighlightCase& c : cases) {
        // The cases share one bar, so each starts from no selection. Without this, the 7 of the
        // last case would find button 1 still highlighted from the case before.
        bar->setSelectBG(-1);
        for (int32_t index : c.calls) bar->setSelectBG(index);
        std::string calls;
        for (int32_t index : c.calls) calls += std::to_string(index) + " ";
        EXPECT_EQ(backgrounds(), c.backgrounds) << "after setSelectBG " << calls;
        EXPECT_EQ(bar->selectedIndex(), c.selectIndex) << "after setSelectBG " << calls;
    }
}

TEST_F(IconBar, IconsComeFromTheResourcesByNameAndMissingOnesClear) {
    EXPECT_EQ(icons(), "-----") << "no icon before any name";
    bar->loadHeadIcons({"Red", "Green", "Red", "Green", "Red"});
    EXPECT_EQ(icons(), "RGRGR");
    // Two names replace the first two letters of RGRGR and leave the other three, giving GRRGR.
    bar->loadHeadIcons({"Green", "Red"});
    EXPECT_EQ(icons(), "GRRGR") << "buttons beyond the last name keep their icons";
    bar->loadHeadIcons({"Red", "Nobody", "Broken", "Notes", ""});
    EXPECT_EQ(icons(), "R----") << "missing, undecodable, not a picture, empty: cleared";
    bar->loadHeadIcons({"Green", "Green", "Green", "Green", "Green", "Red", "Red"});
    EXPECT_EQ(icons(), "GGGGG") << "names past the last button are ignored";
    // An empty list names no button and so changes nothing, unlike an empty name, which clears its
    // button.
    bar->loadHeadIcons({});
    EXPECT_EQ(icons(), "GGGGG");
}

TEST_F(IconBar, ButtonsWithoutTheirIconOrObjectAreSkipped) {
    bar->loadHeadIcons({"Red", "Red", "Red"});
    // Button 1 loses only its icon, button 2 its whole object. The four names loaded below run
    // across both gaps.
    scene.destroy(*bar->headButtons[1]->object().child(0));
    scene.destroy(bar->headButtons[2]->object());
    scene.step(1.0 / 60.0);
    bar->loadHeadIcons({"Green", "Green", "Green", "Green"});
    // Red.png has 0 in this byte, so 255 shows that the icon changed from red to green.
    EXPECT_EQ(icon(0).sprite->texture->bytes()[1], 255) << "button 0 got its icon";
    bar->setSelectBG(2);
    EXPECT_EQ(bar->selectedIndex(), 2) << "in range, though its button is gone";
    // Moving on from 2 also has to cope with the old selection's button being gone.
    bar->setSelectBG(0);
    EXPECT_EQ(background(0).sprite, bar->selectBGSprite);
}

// Only button 0 is named in the second call, so only its icon clears; button 1 keeps its green
// one.
TEST_F(IconBar, ABarWithoutResourcesClearsEveryNamedIcon) {
    bar->loadHeadIcons({"Red", "Green"});
    bar->resources = nullptr;
    bar->loadHeadIcons({"Red"});
    EXPECT_EQ(icons(), "-G---");
}

}  // namespace
}  // namespace velmo
