// A native host of the velmo module: starts it, loads a model package and prints every
// message the module sends until the load has reported, then stops it. Without a surface
// the module draws nothing; everything else runs as on a device.
//   velmo-native-host PACKAGE.dat [DATA_DIR]
#include <velmo/velmo.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::mutex mutex;
std::condition_variable changed;
bool loaded = false;

void receive(const char* receiver, const char* message, void* /*user*/) {
    std::printf("%s: %s\n", receiver, message);
    std::fflush(stdout);
    const std::string text = message;
    if (text == "MSG_Load_Model_Complete" || text == "MSG_Load_Model_Error") {
        std::lock_guard<std::mutex> lock(mutex);
        loaded = true;
        changed.notify_all();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: velmo-native-host PACKAGE.dat [DATA_DIR]\n");
        return 2;
    }
    std::printf("velmo %s\n", velmo_version());
    velmo_set_message_receiver(receive, nullptr);
    velmo_send_message("JavaAPI", "setMessageActivity", "native-host");
    if (velmo_start(argc > 2 ? argv[2] : "/tmp/velmo-native-host", 640, 360) != 0) return 1;
    velmo_send_message("JavaAPI", "loadAsset", argv[1]);
    bool reported = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        reported = changed.wait_for(lock, std::chrono::seconds(20), [] { return loaded; });
    }
    velmo_stop();
    velmo_set_message_receiver(nullptr, nullptr);
    return reported ? 0 : 1;
}
