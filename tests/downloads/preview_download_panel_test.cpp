// velmo-preview as a real process: @download draws the download panel, shown complete
// (full bar, "100") in a screenshot taken right after the directive.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/assets/picture.h"
#include "support/http_test_server.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/test_support.h"

namespace velmo {
namespace {

TEST(PreviewDownloadPanel, IsDrawnCompleteAfterTheDownload) {
    test::TempDir dir;
    test::HttpTestServer server;
    server.serve("/Fox.dat", {.body = std::make_shared<const std::string>(test::slurp(VELMO_FOX_PACKAGE))});
    const std::string script = dir.file("script.txt");
    const std::string png = dir.file("panel.png");
    // Directives may be indented (the download's among them).
    test::put(script, "@frames 1\n  @download " + server.url("/Fox.dat") + " Fox.dat\n\t@screenshot " + png + "\n@quit\n");
    const std::string command = std::string(VELMO_PREVIEW_PATH) + " --data '" + dir.file("data") +
                                "' --size 640x360 --script '" + script + "' >/dev/null 2>'" + dir.file("err.txt") + "'";
    ASSERT_EQ(test::runCommand(command), 0) << test::slurp(dir.file("err.txt"));
    EXPECT_NE(test::slurp(dir.file("err.txt")).find("download complete: Fox.dat, "), std::string::npos);

    const PixelImage image = test::readPng(png);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 360);
    // The band spans x 128..512 and, from the top, y 295..331; the bar fills it.
    int bar = 0, text = 0, barArea = 0, aboveBlue = 0;
    for (int y = 0; y < 360; ++y) {
        for (int x = 0; x < 640; ++x) {
            const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 4];
            const bool inBar = x > 140 && x < 500 && y > 300 && y < 326;
            const bool blue = p[2] > 200 && p[0] < 110 && p[1] > 120;
            if (inBar) {
                ++barArea;
                bar += blue ? 1 : 0;
                text += p[0] > 200 && p[1] > 200 && p[2] > 200 ? 1 : 0;
            } else if (y < 280) {
                aboveBlue += blue ? 1 : 0;
            }
        }
    }
    EXPECT_GT(bar, barArea * 7 / 10) << "the full bar";
    EXPECT_GT(text, 20) << "the number 100 on it";
    EXPECT_EQ(aboveBlue, 0) << "nothing of the panel above its band";
}

}  // namespace
}  // namespace velmo
