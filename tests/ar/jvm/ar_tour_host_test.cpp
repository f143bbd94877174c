// The AR tour through the Java facade on a real surface: a private Xvfb, a real JVM with
// -Xcheck:jni, libvelmo loaded by org.velmo.Velmo, the example host's canvas, EGL on X11
// (ARTourCheck.java does the tour and checks it); this test reads the verdict: exit code 0 and
// no JNI warning of ours in the VM's output.
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/test_support.h"
#include "tools/preview_support.h"

namespace velmo {
namespace {

TEST(ARTourHost, ThePictureIsRecognisedLostTurnedInTheFrontViewAndPhotographed) {
    test::Xvfb server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    test::TempDir dir;
    const std::string out = dir.file("out.txt");
    const std::string command = "DISPLAY=" + server.display() + " " + VELMO_JAVA_ENVIRONMENT + " timeout 300 " + VELMO_JAVA +
                                " -Xcheck:jni -Djava.awt.headless=false -Dvelmo.library=" + VELMO_LIBRARY + " -cp " +
                                VELMO_CLASS_PATH + " velmo.test.ARTourCheck " + dir.file("data") + " " + VELMO_SAMPLE_AR_DAT +
                                " " + VELMO_SAMPLE_AR_PICTURES + " " + dir.path().string() + " > " + out + " 2>&1";
    const int code = test::runCommand(command);
    const std::string output = test::slurp(out);
    EXPECT_EQ(code, 0) << output.substr(output.size() > 6000 ? output.size() - 6000 : 0);
    EXPECT_NE(output.find("ARTourCheck ok"), std::string::npos);
    EXPECT_EQ(output.find("FATAL ERROR"), std::string::npos) << output;
    // The JDK's own natives (its font scaler) warn under -Xcheck:jni; ours must not.
    EXPECT_EQ(test::jniWarningsOutsideTheJdk(output), "") << output;
}

}  // namespace
}  // namespace velmo
