// Download figures.
//
//   download_bench fetch URL FOLDER FILE   one HttpDownLoad of URL into FOLDER/FILE, as a
//                                         whole process (the ratio script times it against
//                                         `curl -o` of the same URL); exit 0 when complete
//   download_bench [benchmark flags]      main-thread time per frame of a scene in which
//                                         4 download panels run real downloads from a
//                                         loopback server, against the same scene idle
//
// The frame benchmark's CPU column is the main thread's CPU time per frame (Google
// Benchmark measures the benchmark thread by default); the workers run beside it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "downloads/DownloadingPanel.h"
#include "downloads/HttpDownLoad.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "support/http_test_server.h"

namespace {

using namespace std::chrono_literals;

int fetch(const std::string& url, const std::string& folder, const std::string& file) {
    velmo::setLogSink([](std::string_view) {});
    velmo::HttpDownLoad http;
    http.DownLoad(url, folder, file, nullptr, velmo::ThreadPriority::normal);
    while (!http.isFinished()) std::this_thread::sleep_for(1ms);
    if (http.isFailed()) std::fprintf(stderr, "download failed: %s\n", http.error().c_str());
    return http.isDone() ? 0 : 1;
}

// One frame of a scene with `downloads` panels fetching a large file slowly enough to
// stay busy for the whole measurement.
void BM_FrameWhileDownloading(benchmark::State& state) {
    const int downloads = static_cast<int>(state.range(0));
    velmo::setLogSink([](std::string_view) {});
    velmo::test::HttpTestServer server;
    velmo::test::ServeRule rule;
    rule.body = std::make_shared<const std::string>(std::string(256u << 20, 'd'));
    rule.chunkBytes = 64 * 1024;
    rule.chunkDelayMs = 1;
    server.serve("/big.bin", rule);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("velmo-download-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    velmo::ManualClock clock;
    {
        velmo::Scene scene(velmo::SceneRole::live, clock);
        std::vector<velmo::DownloadingPanel*> panels;
        for (int i = 0; i < downloads; ++i) {
            velmo::DownloadingPanel& panel = velmo::addDownloadingPanel(scene);
            panel.downLoad(server.url("/big.bin"), folder.string() + "/", "big" + std::to_string(i) + ".bin", nullptr);
            panels.push_back(&panel);
        }
        for (auto _ : state) {
            clock.advanceSeconds(1.0 / 60.0);
            scene.step(1.0 / 60.0);
        }
        int running = 0;
        for (const auto* panel : panels) running += panel->download() && !panel->download()->isFinished() ? 1 : 0;
        state.counters["still_running"] = running;
    }
    velmo::HttpDownLoad::stopAll(5s);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FrameWhileDownloading)->Arg(0)->Arg(4)->MinTime(1.0)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "fetch") == 0) return fetch(argv[2], argv[3], argv[4]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
