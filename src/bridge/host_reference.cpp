/*
 * Hands out two fixed tables: the messages a host can receive, and the error panel's texts with
 * their meaning and cause. Each call builds a new vector, but its entries are views of string
 * literals and stay valid for the whole run. Nothing ties these rows to the code that sends a
 * message or shows a text, so a change of wording there has to be repeated here by hand.
 */
#include "bridge/host_reference.h"

#include "platform/version.h"

namespace velmo {

// (hostCommands() is made from the routing table, in JavaAPI.cpp.)

std::vector<HostMessageInfo> hostMessages() {
    // The version row is joined from two adjacent literals at compile time, so VELMO_VERSION has
    // to be a string literal itself.
    return {
        {"MSG_INIT_Complete", "The module has started (error panel hidden, download folder made). Once."},
        {"MSG_Version_" VELMO_VERSION, "Right after MSG_INIT_Complete: the version."},
        {"MSG_Load_Model_Complete",
         "A scrambled (.dat) model package has loaded: model placed, background picture shown, information clip playing, "
         "voice clip kept."},
        {"MSG_Load_Model_Error",
         "A model load failed: no file at the path, a scrambled file under 1024 bytes, or bytes that do not open as a package."},
        {"MSG_Load_AR_Complete", "Every entry of an AR list has been processed, whether or not its AR package loaded."},
        {"MSG_AR_Reg_NAME", "A target has been recognised (at every recognition); NAME is the picture's name or the AR package's."},
        {"MSG_AR_Lost", "A recognised target has been lost (it does not name the target)."},
        {"MSG_Save_Photo_Complete", "A photo of the AR view has been written."},
    };
}

std::vector<ErrorTextInfo> errorPanelTexts() {
    return {
        {"文件不存在", "the file does not exist", "loadAsset of a path that names no file"},
        {"文件路径错误", "the file path is wrong", "loadAsset of a file whose path holds neither \".dat\" nor \".asset\""},
        {"加载文件失败(文件空)", "loading the file failed (file empty)", "loadAsset of a scrambled file under 1024 bytes"},
        {"加载文件失败", "loading the file failed",
         "loadAsset of bytes that do not open as a package, or of a package without its model template"},
        {"加载AR文件失败", "loading the AR file failed", "loadAR of an AR package that does not load"},
    };
}

}  // namespace velmo
