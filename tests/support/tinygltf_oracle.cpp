/*
 * Parses glTF bytes with tinygltf, whose file access is routed to the caller's fetch function. One
 * Context on parseWithTinygltf()'s stack is the user pointer of both the image and the file
 * callbacks, so it has to outlive the load call and nothing more.
 */
#define TINYGLTF_IMPLEMENTATION
#include "support/tinygltf_oracle.h"

namespace velmo::test {

namespace {

struct Context {
    const TinygltfFetch* fetch;
    bool keepImages;
};

// Reports success whatever the bytes are, so a broken picture cannot fail the parse. as_is marks
// the stored bytes as still encoded.
bool loadImage(tinygltf::Image* image, int, std::string*, std::string*, int, int, const unsigned char* bytes, int size, void* user) {
    if (static_cast<const Context*>(user)->keepImages && size > 0) {
        image->as_is = true;
        image->image.assign(bytes, bytes + size);
    }
    return true;
}
// Nothing is known about a resource before it is fetched, so a missing one fails later, in
// readFile.
bool anyFileExists(const std::string&, void*) { return true; }
std::string sameFilePath(const std::string& path, void*) { return path; }
bool readFile(std::vector<unsigned char>* out, std::string* error, const std::string& path, void* user) {
    const auto* context = static_cast<const Context*>(user);
    // An empty std::function would throw when called; testing it first makes every external
    // resource fail with the error below instead.
    if (*context->fetch && (*context->fetch)(path, *out)) return true;
    *error = "cannot fetch " + path;
    return false;
}
bool refuseWrite(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
    *error = "writing is not supported";
    return false;
}

}  // namespace

bool parseWithTinygltf(std::span<const uint8_t> bytes, bool binary, const TinygltfFetch& fetch, tinygltf::Model& model, std::string& error,
                       bool keepImages) {
    Context context{&fetch, keepImages};
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(loadImage, &context);
    loader.SetFsCallbacks({anyFileExists, sameFilePath, readFile, refuseWrite, &context});
    // Warnings are dropped here; the caller gets only the errors.
    std::string warning;
    return binary ? loader.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(), static_cast<unsigned>(bytes.size()), "")
                  : loader.LoadASCIIFromString(&model, &error, &warning, reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<unsigned>(bytes.size()), "");
}

}  // namespace velmo::test
