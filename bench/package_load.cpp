// package_load FILE: the module's package path as a whole process, for side-by-side timing
// against `cat FILE` (bench/assets_ratios.sh). The load itself is bench/package_load.h,
// which `assets_bench load` runs too.
//
// Kept apart from assets_bench so that its start-up is the engine layer's alone.
#include <iostream>

#include "package_load.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: package_load FILE\n";
        return 2;
    }
    return velmo::bench::loadAndReport(argv[1]);
}
