/*
 * Loads a panorama and makes it the scene's sky, and recognises the script line that asks for one.
 * setSky goes through loadSkyPanorama, which checks the size, reads the bytes and picks a decoder;
 * parseSkyLine only extracts the file name and leaves the loading to its caller.
 */
#include "sky_option.h"

#include <filesystem>

#include "platform/files.h"
#include "platform/render/components.h"

namespace velmo::preview {

Result<std::shared_ptr<const Texture>> loadSkyPanorama(const std::string& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return fail("cannot read the sky ", path, ": ", error.message());
    // Checked before reading, so an oversized file never fills memory. A file of exactly 268435456
    // bytes (256 << 20) still passes.
    if (size > kMaxSkyFileBytes) {
        return fail("the sky ", path, " is ", std::to_string(size), " bytes, more than a panorama needs (the limit is ",
                    std::to_string(kMaxSkyFileBytes), ")");
    }
    Result<std::vector<uint8_t>> bytes = readAll(path);
    if (!bytes) return fail("cannot read the sky ", path, ": ", bytes.message());
    // Skies wrap around across and end at the poles.
    const TextureSampling sampling{TextureWrap::repeat, TextureWrap::clamp, TextureFilter::trilinear};
    // The content picks the decoder, not the extension: a Radiance picture named .png still goes
    // to decodeHdr.
    Result<std::shared_ptr<const Texture>> texture =
        isRadianceHdr(*bytes) ? Texture::decodeHdr(*bytes, path) : Texture::decode(*bytes, path, true, sampling);
    if (!texture) return fail("the sky does not decode: ", texture.message());
    return texture;
}

Status setSky(Scene& scene, const std::string& path) {
    // Loading comes first, so a bad file returns before the scene is touched or a settings object
    // is made.
    Result<std::shared_ptr<const Texture>> sky = loadSkyPanorama(path);
    if (!sky) return sky.error();
    RenderSettings* settings = RenderSettings::find(scene);
    if (settings == nullptr) settings = &scene.createObject("RenderSettings").addComponent<RenderSettings>();
    settings->skybox->setTexture("_Tex", std::move(sky.value()));
    return {};
}

void addSkyOption(CLI::App& app, std::string& path) {
    app.add_option("--sky", path,
                   "an equirectangular panorama (Radiance .hdr, PNG or JPEG) as the sky and its light from the first "
                   "frame on (see \"Sky\" below)");
}

std::optional<Result<std::string>> parseSkyLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    constexpr std::string_view kName = "@sky";
    if (!line.starts_with(kName)) return std::nullopt;
    // The name must end at a blank or at the line's end, so "@skyline x" is not taken as this
    // directive.
    if (line.size() > kName.size() && line[kName.size()] != ' ' && line[kName.size()] != '\t') return std::nullopt;
    const size_t start = line.find_first_not_of(" \t", kName.size());
    if (start == std::string_view::npos) return Result<std::string>(fail("@sky needs a file name"));
    // Blanks inside the name are kept: "@sky my beach.hdr" yields "my beach.hdr".
    return Result<std::string>(std::string(line.substr(start)));
}

}  // namespace velmo::preview
