#!/usr/bin/env bash
# The install tree stands on its own: `cmake --install` into a fresh prefix, then the native
# host example built against that prefix alone (find_package and pkg-config), the Java
# examples compiled against its jar, and all of them and the installed tools run on the
# installed sample package, finding the installed resources.
# Usage: install_tree_test.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/velmo-install-XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "install tree: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$work/install.txt"
for file in lib/libvelmo.so lib/velmo-resources.asset include/velmo/velmo.h lib/cmake/velmo/velmoConfig.cmake \
            lib/cmake/velmo/velmoConfigVersion.cmake lib/pkgconfig/velmo.pc share/java/velmo.jar bin/velmo-preview \
            bin/velmo-pack bin/velmo-targetc share/velmo/samples/Fox.dat share/velmo/samples/ARSample.dat \
            share/velmo/samples/AR-pictures/beach.jpg share/doc/velmo/LICENSE \
            share/doc/velmo/THIRD-PARTY-NOTICES.md share/doc/velmo/CHANGELOG.md share/doc/velmo/docs/host-commands.md; do
  [ -e "$prefix/$file" ] || fail "no $file"
done
# The prefix moves with its files: nothing refers back to where it was installed.
mv "$prefix" "$work/moved"
prefix="$work/moved"
fox="$prefix/share/velmo/samples/Fox.dat"
version="$(sed -n 's/^project(velmo VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")"

for tool in velmo-preview velmo-pack velmo-targetc; do
  [ "$("$prefix/bin/$tool" --version)" = "$tool $version" ] || fail "$tool --version"
done

expect_loaded() {  # FILE: the native host's lines
  grep -qx "native-host: MSG_Version_$version" "$1" && grep -qx "native-host: MSG_Load_Model_Complete" "$1" ||
    fail "the native host did not hear the load: $(cat "$1")"
}

# find_package(velmo), nothing but the prefix on the search path.
cmake -S "$prefix/share/velmo/examples/native-host" -B "$work/cmake-host" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF > "$work/configure.txt" || fail "configure: $(cat "$work/configure.txt")"
cmake --build "$work/cmake-host" > "$work/build.txt" || fail "build: $(cat "$work/build.txt")"
"$work/cmake-host/velmo-native-host" "$fox" "$work/data" > "$work/host.txt" 2> "$work/host-log.txt" || fail "native host: $(tail "$work/host-log.txt")"
expect_loaded "$work/host.txt"

# pkg-config.
flags="$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config --cflags --libs velmo)"
# shellcheck disable=SC2086
c++ -std=c++17 "$prefix/share/velmo/examples/native-host/velmo_native_host.cpp" $flags -o "$work/pc-host"
LD_LIBRARY_PATH="$prefix/lib" "$work/pc-host" "$fox" "$work/data" > "$work/pc.txt" 2> "$work/pc-log.txt" ||
  fail "pkg-config host: $(tail "$work/pc-log.txt")"
expect_loaded "$work/pc.txt"

# Java: the receiver and the desktop example host compile against the installed jar; the
# receiver runs on the installed library.
mkdir -p "$work/classes"
javac -Xlint:all -Werror -cp "$prefix/share/java/velmo.jar" -d "$work/classes" \
  "$prefix/share/velmo/examples/java-host/Receiver.java" $(find "$prefix/share/velmo/examples/desktop-host" -name '*.java')
java -Djava.library.path="$prefix/lib" -cp "$prefix/share/java/velmo.jar:$work/classes" com.example.Receiver "$work/data" "$fox" \
  > "$work/java.txt" 2> "$work/java-log.txt" || fail "java receiver: $(tail "$work/java-log.txt")"
grep -qx "velmo says MSG_Load_Model_Complete" "$work/java.txt" || fail "the Java receiver did not hear the load: $(cat "$work/java.txt")"

# The installed preview finds the installed resources from bin/ (a built-in clip opens them).
printf 'setMessageActivity a.B\n@frames 1\nloadAsset %s\nSoundPlayer.playResourceSound click\n@frames 2\n@quit\n' "$fox" |
  VELMO_DEBUG_LOG=1 "$prefix/bin/velmo-preview" --data "$work/data" --size 64x48 > "$work/preview.txt" 2> "$work/preview-log.txt" ||
  fail "installed preview: $(tail "$work/preview-log.txt")"
grep -qx "MSG_Load_Model_Complete" "$work/preview.txt" || fail "the installed preview did not load the sample"
grep -q "^debug: built-in resources:$prefix/lib/velmo-resources.asset$" "$work/preview-log.txt" ||
  fail "the installed preview did not take the installed resources: $(grep 'built-in' "$work/preview-log.txt")"
echo "install tree: ok"
