// PackageFileWriter: writes a package straight into its file, entry by entry, the same
// archive PackageWriter builds in memory (zip_records.h), without holding the package: a
// stored entry (pictures, clips, .glb) is copied from its file in blocks, its CRC computed on
// the way; a deflated one is read and deflated alone. Memory holds one block, or the largest
// deflated entry with its compressed form, whatever the package's size.
//
// A scrambled output (".dat", scrambled for the length of its final name, see
// scrambled_package.h) starts with the header's room; finish() scrambles the head and the tail
// in place. The file is written under a temporary name beside the output (AtomicFile) and put
// in place by finish(): a build that fails at any point leaves an earlier file as it was.
//
// Failure: an unsafe or repeated name, a source that cannot be read or that changes size
// while it is copied, an archive past the plain zip format's limits, a scrambled file under
// 1024 bytes: each an error naming the entry or the file.
//
// Thread safety: one writer on one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/zip_records.h"
#include "platform/files.h"
#include "platform/result.h"

namespace velmo {

struct PackageFileOptions {
    std::string packageName;  // stored in the archive comment; "" for none
    // Set: the file is scrambled for a final name of this many UTF-16 units, with `key`.
    std::optional<size_t> scrambledNameUnits;
    std::string key;
};

class PackageFileWriter {
public:
    static Result<PackageFileWriter> create(const std::string& path, PackageFileOptions options);

    // The bytes of `sourcePath` as entry `name`.
    Status addFile(const std::string& name, const std::string& sourcePath);
    Status add(const std::string& name, std::span<const uint8_t> bytes);
    // Writes the directory, scrambles when asked, and puts the file in place.
    Status finish();
    // Bytes written so far (the scrambled header included).
    uint64_t size() const { return file_.size(); }

private:
    PackageFileWriter(AtomicFile file, PackageFileOptions options, uint64_t base)
        : file_(std::move(file)), options_(std::move(options)), base_(base) {}
    Result<zipwrite::Entry> begin(const std::string& name, uint64_t size, bool deflated);

    AtomicFile file_;
    PackageFileOptions options_;
    uint64_t base_ = 0;  // where the archive starts in the file
    std::vector<zipwrite::Entry> entries_;
    std::set<std::string, std::less<>> names_;
    zipwrite::Deflater deflater_;
    std::vector<uint8_t> buffer_, packed_;
};

}  // namespace velmo
