// The desktop example host end to end: a private Xvfb, a real JVM running with -Xcheck:jni,
// libvelmo loaded by org.velmo.Velmo, the example's window and canvas, real EGL on the X11
// window. The rounds run inside one VM (ExampleHostCheck.java); this test gives them a display
// and reads the verdict: exit code 0 and no JNI warning in the VM's output. The VM's heap is
// fixed and touched up front, so that resident memory measures what the rounds leave behind
// rather than how the heap breathes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/process.h"
#include "support/test_support.h"
#include "tools/preview_support.h"

namespace velmo {
namespace {

TEST(ExampleHost, TwentyRoundsOfStartSurfaceLoadDragResizeNewSurfacePauseAndStop) {
    test::Xvfb server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    test::TempDir dir;
    const std::string out = dir.file("out.txt");
    const std::string command = "DISPLAY=" + server.display() + " " + VELMO_JAVA_ENVIRONMENT + " timeout 300 " +
                                VELMO_JAVA + " -Xcheck:jni -Xms96m -Xmx96m -XX:+AlwaysPreTouch -Djava.awt.headless=false " + VELMO_JAVA_PROPERTIES +
                                " -Dvelmo.library=" + VELMO_LIBRARY + " -cp " + VELMO_CLASS_PATH +
                                " velmo.test.ExampleHostCheck " + dir.file("data") + " " + VELMO_SAMPLE_DAT + " 20 " +
                                VELMO_PROBE_LIBRARY + " " + dir.path().string() + " > " + out + " 2>&1";
    const int code = test::runCommand(command);
    const std::string output = test::slurp(out);
    // The figures: the last round's GL objects and memory, the time and the memory growth.
    const size_t last = output.rfind("round 19:");
    if (last != std::string::npos) std::printf("%s", output.substr(last).c_str());
    EXPECT_EQ(code, 0) << output.substr(output.size() > 6000 ? output.size() - 6000 : 0);
    EXPECT_EQ(test::jniWarningsOutsideTheJdk(output), "") << "JNI warnings:\n" << output;
    EXPECT_EQ(output.find("FATAL ERROR"), std::string::npos) << output;
}

}  // namespace
}  // namespace velmo
