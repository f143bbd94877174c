// tinygltf, the glTF loader's oracle in the tests and its peer in the benchmarks: its
// implementation is compiled once (tinygltf_oracle.cpp) with pictures kept encoded and no
// file system, and parseWithTinygltf() runs its parse on bytes in memory, fetching external
// buffers and images through a callback, as our loader's resolver does.
#pragma once

#include <fstream>  // tiny_gltf.h uses it without including it under TINYGLTF_NO_FS
#include <functional>
#include <span>
#include <string>
#include <vector>

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>

namespace velmo::test {

// Returns false with tinygltf's error. `fetch` returns false for a resource it cannot give;
// images are kept as their encoded bytes when `keepImages`, else dropped unread.
using TinygltfFetch = std::function<bool(const std::string& uri, std::vector<unsigned char>& out)>;
bool parseWithTinygltf(std::span<const uint8_t> bytes, bool binary, const TinygltfFetch& fetch, tinygltf::Model& model,
                       std::string& error, bool keepImages = true);

}  // namespace velmo::test
