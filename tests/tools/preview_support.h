// Helpers for the tests that run velmo-preview as a real process: pixel access in a
// screenshot and a private Xvfb server for window tests (commands and PNG reading come from
// support/process.h and support/pictures.h).
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <glm/glm.hpp>

#include "platform/assets/picture.h"
#include "support/pictures.h"
#include "support/process.h"

namespace velmo::test {

// Where a world point lands in a screenshot of `width` x `height` taken by the model view's
// camera: at (0, 1, -6) looking along +Z, 60 degrees vertically (pixels from the top-left).
inline glm::vec2 projectModelCamera(glm::vec3 world, int width, int height) {
    const glm::vec3 v = world - glm::vec3(0.0f, 1.0f, -6.0f);
    const float t = std::tan(glm::radians(30.0f));
    const float ndcX = v.x / (v.z * t * static_cast<float>(width) / static_cast<float>(height));
    const float ndcY = v.y / (v.z * t);
    return {(ndcX + 1.0f) * 0.5f * static_cast<float>(width), (1.0f - ndcY) * 0.5f * static_cast<float>(height)};
}

// Shell commands and screenshots through the shared support helpers.
inline int run(const std::string& command) { return runCommand(command); }

inline const uint8_t* pixel(const PixelImage& image, int x, int y) {
    return &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4];
}

// A SIGPIPE from a preview that died early (a script fed through a pipe) must fail the
// test, not end the test program.
class IgnoreSigpipe {
public:
    IgnoreSigpipe() : previous_(signal(SIGPIPE, SIG_IGN)) {}
    ~IgnoreSigpipe() { signal(SIGPIPE, previous_); }

private:
    void (*previous_)(int);
};

// Xvfb on a display number nobody uses, for the life of the test.
class Xvfb {
public:
    Xvfb() {
        for (int n = 90 + static_cast<int>(getpid() % 50); n < 400; ++n) {
            if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
                std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                continue;
            }
            pid_ = fork();
            if (pid_ == 0) {
                const std::string display = ":" + std::to_string(n);
                execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset",
                       static_cast<char*>(nullptr));
                _exit(127);
            }
            // Up to 10 s for its socket; a lost race for the number ends the child early.
            for (int i = 0; i < 200; ++i) {
                if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                    display_ = ":" + std::to_string(n);
                    return;
                }
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            stop();
        }
    }
    ~Xvfb() { stop(); }
    const std::string& display() const { return display_; }

private:
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace velmo::test
