#!/bin/sh
# library_load.sh [rounds]: what loading a shared library costs a process: resident memory
# added and time of dlopen, for libzip with its dependencies and for each dependency alone,
# interleaved, one fresh process per measurement. Shows what Debian's libzip brings along
# (libcrypto, libbz2) that packages never use.
set -eu
rounds=${1:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/load.c" <<'C'
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
static long rssKb(void) {
    FILE* f = fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f)) if (!strncmp(line, "VmRSS:", 6)) sscanf(line + 6, "%ld", &kb);
    fclose(f);
    return kb;
}
int main(int argc, char** argv) {
    (void)argc;
    const long before = rssKb();
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    void* handle = dlopen(argv[1], RTLD_NOW);
    clock_gettime(CLOCK_MONOTONIC, &b);
    if (!handle) { printf("%s\n", dlerror()); return 1; }
    printf("%-16s +%5ld kB resident  %.2f ms\n", argv[1], rssKb() - before,
           (double)(b.tv_sec - a.tv_sec) * 1e3 + (double)(b.tv_nsec - a.tv_nsec) / 1e6);
    return 0;
}
C
cc -O2 "$work/load.c" -o "$work/load" -ldl
i=0
while [ "$i" -lt "$rounds" ]; do
  for lib in libzip.so.4 libz.so.1 libcrypto.so.3 libbz2.so.1.0; do "$work/load" "$lib"; done
  i=$((i + 1))
done
