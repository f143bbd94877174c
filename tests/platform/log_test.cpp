// Debug lines: kept out of the log until debug logging is switched on, then written with
// their prefix through the same sink as every other line.
#include <gtest/gtest.h>

#include "platform/log.h"

namespace velmo {
namespace {

TEST(Log, DebugLinesAppearOnlyWhileDebugLoggingIsOn) {
    const bool before = debugLogging();
    LogCapture log;
    setDebugLogging(false);
    logDebug("ALSA: ", "cannot find card '0'");
    logLine("audio device unavailable:", "no audio output device");
    setDebugLogging(true);
    logDebug("ALSA: ", "cannot find card '1'");
    setDebugLogging(before);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"audio device unavailable:no audio output device",
                                                     "debug: ALSA: cannot find card '1'"}));
}

}  // namespace
}  // namespace velmo
