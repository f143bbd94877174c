// velmo-test-http-server: serves one file from loopback for the preview's download check
// and the download benchmark, then ends by itself.
//
//   velmo-test-http-server --file PATH [--as /NAME] [--drop-after K [--drop-times N]]
//                          [--port-file F] [--lifetime SECONDS]
//
// Prints the port on standard output (and writes it to F, renamed into place when complete),
// serves until the lifetime (default 120 s) has passed or standard input reaches its end
// when it is a pipe, then exits 0.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <utility>

#include "support/http_test_server.h"

int main(int argc, char** argv) {
    std::string file;
    std::string as;
    std::string portFile;
    velmo::test::ServeRule rule;
    double lifetime = 120.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--file" && hasValue) {
            file = argv[++i];
        } else if (arg == "--as" && hasValue) {
            as = argv[++i];
        } else if (arg == "--drop-after" && hasValue) {
            rule.dropAfter = std::atoll(argv[++i]);
        } else if (arg == "--drop-times" && hasValue) {
            rule.dropTimes = std::atoi(argv[++i]);
        } else if (arg == "--port-file" && hasValue) {
            portFile = argv[++i];
        } else if (arg == "--lifetime" && hasValue) {
            lifetime = std::atof(argv[++i]);
        } else {
            std::cerr << "velmo-test-http-server: unknown or incomplete option " << arg << '\n';
            return 2;
        }
    }
    if (file.empty()) {
        std::cerr << "velmo-test-http-server: --file is required\n";
        return 2;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "velmo-test-http-server: cannot read " << file << '\n';
        return 2;
    }
    in.seekg(0, std::ios::end);
    std::string content(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0, std::ios::beg);
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    rule.body = std::make_shared<const std::string>(std::move(content));
    if (as.empty()) as = "/" + file.substr(file.find_last_of('/') + 1);

    velmo::test::HttpTestServer server;
    server.serve(as, rule);
    std::cout << server.port() << std::endl;
    if (!portFile.empty()) {
        const std::string temporary = portFile + ".part";
        std::ofstream(temporary) << server.port() << '\n';
        std::rename(temporary.c_str(), portFile.c_str());
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(lifetime);
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}
