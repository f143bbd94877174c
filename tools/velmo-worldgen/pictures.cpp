/*
 * Computes pictures pixel by pixel from noise and closed formulas: sky panoramas, tiling grounds
 * with normal maps, and small textures for props. A sky is worked out in linear light at half
 * size, enlarged, given its sun or stars at full size, then compressed and turned into sRGB bytes.
 * A ground fills a height field alongside its colours and derives the normals from it in a second
 * pass. Grounds and prop textures mix their colours directly in sRGB and skip the linear
 * conversion. Randomness comes from hashing pixel, cell or star numbers with the seed, so neither
 * thread count nor order affects the result.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

#include "noise.h"

namespace worldgen {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

float smoothstep(float a, float b, float x) {
    // The edges may be given in falling order, which turns the curve round: smoothstep(0.25, 0.05,
    // x) is 1 at 0.05, 0.5 at 0.15 and 0 at 0.25. Equal edges would divide by zero.
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Linear light to sRGB bytes through a table (a panorama has millions of pixels).
uint8_t toByte(float linear, float dither) {
    constexpr int kSteps = 8192;
    // Built on the first call; C++ makes the initialisation of a local static safe across threads.
    // The extra entry holds the value for exactly 1.0.
    static const std::vector<float> table = [] {
        std::vector<float> t(kSteps + 1);
        for (int i = 0; i <= kSteps; ++i) {
            const float c = static_cast<float>(i) / kSteps;
            t[static_cast<size_t>(i)] = (c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f) * 255.0f;
        }
        return t;
    }();
    const float c = std::clamp(linear, 0.0f, 1.0f) * kSteps;
    const auto i = static_cast<size_t>(c);
    // At full white i equals kSteps, and reading table[i + 1] would run past the end.
    const float s = i >= kSteps ? table[kSteps] : table[i] + (table[i + 1] - table[i]) * (c - static_cast<float>(i));
    // The cast truncates, so the dither decides the rounding: 0.5 rounds to nearest, while a
    // random value in [0, 1) turns 127.3 into 128 for about 30% of pixels and keeps the average.
    return static_cast<uint8_t>(std::clamp(s + dither, 0.0f, 255.0f));
}


velmo::PixelImage blank(int width, int height, int channels = 3) {
    velmo::PixelImage image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels), 0);
    return image;
}

void put(velmo::PixelImage& image, int x, int y, glm::vec3 linearColor, float dither = 0.5f) {
    // Coordinates are not checked, and the image needs at least three channels.
    uint8_t* p = &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * static_cast<size_t>(image.channels)];
    p[0] = toByte(linearColor.r, dither);
    p[1] = toByte(linearColor.g, dither);
    p[2] = toByte(linearColor.b, dither);
}

// Runs rows [0, height) on `threads` threads, interleaved.
void parallelRows(int height, int threads, const std::function<void(int)>& row) {
    // Thread t takes rows t, t + threads and so on, for example 1, 5, 9 with four threads.
    // Interleaving spreads costly regions such as the clouds evenly. The row function must write
    // to its own row alone, since no lock is taken.
    threads = std::clamp(threads, 1, 16);
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int y = t; y < height; y += threads) row(y);
        });
    }
    for (int y = 0; y < height; y += threads) row(y);
    for (auto& w : workers) w.join();
}

// --- the daylight sky --------------------------------------------------------------------

struct Perez {
    // The first factor shapes the change from horizon to zenith, the second the glow around the
    // sun, where gamma is the angle to it. The floor of 0.02 keeps b / cosTheta finite at the
    // horizon.
    float a, b, c, d, e;
    float operator()(float cosTheta, float gamma, float cosGamma) const {
        return (1.0f + a * std::exp(b / std::max(cosTheta, 0.02f))) * (1.0f + c * std::exp(d * gamma) + e * cosGamma * cosGamma);
    }
};

// The Preetham daylight model: luminance Y and the chromaticities x and y have a Perez function
// apiece. The constructor does the work that depends on sun and turbidity once; afterwards the
// object is only read, so the row threads can share it.
struct Preetham {
    Perez Y, x, y;
    float zenithY, zenithx, zenithy;
    float atZenithY = 1, atZenithx = 1, atZenithy = 1;  // the Perez functions at the zenith
    float thetaSun;
    glm::vec3 sun;

    Preetham(glm::vec3 toSun, float T) : sun(glm::normalize(toSun)) {
        thetaSun = std::acos(std::clamp(sun.y, -1.0f, 1.0f));
        // The coefficients are linear in the turbidity T, where higher means hazier air.
        Y = {0.1787f * T - 1.4630f, -0.3554f * T + 0.4275f, -0.0227f * T + 5.3251f, 0.1206f * T - 2.5771f, -0.0670f * T + 0.3703f};
        x = {-0.0193f * T - 0.2592f, -0.0665f * T + 0.0008f, -0.0004f * T + 0.2125f, -0.0641f * T - 0.8989f, -0.0033f * T + 0.0452f};
        y = {-0.0167f * T - 0.2608f, -0.0950f * T + 0.0092f, -0.0079f * T + 0.2102f, -0.0441f * T - 1.6537f, -0.0109f * T + 0.0529f};
        const float ts = thetaSun, ts2 = ts * ts, ts3 = ts2 * ts;
        const float chi = (4.0f / 9.0f - T / 120.0f) * (kPi - 2.0f * ts);
        zenithY = (4.0453f * T - 4.9710f) * std::tan(chi) - 0.2155f * T + 2.4192f;
        // A cubic in the sun's angle from the zenith for each power of T. This gives the colour
        // straight overhead, which the Perez ratios then carry to other directions.
        zenithx = T * T * (0.00166f * ts3 - 0.00375f * ts2 + 0.00209f * ts) +
                  T * (-0.02903f * ts3 + 0.06377f * ts2 - 0.03202f * ts + 0.00394f) +
                  (0.11693f * ts3 - 0.21196f * ts2 + 0.06052f * ts + 0.25886f);
        zenithy = T * T * (0.00275f * ts3 - 0.00610f * ts2 + 0.00317f * ts) +
                  T * (-0.04214f * ts3 + 0.08970f * ts2 - 0.04153f * ts + 0.00516f) +
                  (0.15346f * ts3 - 0.26756f * ts2 + 0.06670f * ts + 0.26688f);
        const float cosSun = std::cos(thetaSun);
        // Looking at the zenith, cosTheta is 1 and the angle to the sun equals thetaSun. The
        // coefficients and thetaSun must be set before these calls.
        atZenithY = Y(1.0f, thetaSun, cosSun);
        atZenithx = x(1.0f, thetaSun, cosSun);
        atZenithy = y(1.0f, thetaSun, cosSun);
    }

    // Linear sRGB radiance relative to the zenith's luminance, for a direction above the
    // horizon.
    glm::vec3 operator()(glm::vec3 d) const {
        const float cosTheta = std::max(d.y, 0.02f);
        const float cosGamma = std::clamp(glm::dot(d, sun), -1.0f, 1.0f);
        const float gamma = std::acos(cosGamma);
        // The ratio is 1 at the zenith, so brightness is relative and the caller scales it.
        const float lum = Y(cosTheta, gamma, cosGamma) / atZenithY;
        const float cx = zenithx * x(cosTheta, gamma, cosGamma) / atZenithx;
        const float cy = zenithy * y(cosTheta, gamma, cosGamma) / atZenithy;
        // Chromaticity and luminance become XYZ, and the matrix below takes that to linear sRGB.
        // Colours outside the sRGB gamut come out with negative channels, which daySky clamps.
        const float X = cx / cy * lum, Z = (1.0f - cx - cy) / cy * lum;
        return {3.2406f * X - 1.5372f * lum - 0.4986f * Z, -0.9689f * X + 1.8758f * lum + 0.0415f * Z,
                0.0557f * X - 0.2040f * lum + 1.0570f * Z};
    }
};

// Maps a pixel's centre to a unit vector: the top row looks up, the middle column along +z, and
// three quarters across (phi = pi / 2) along +x. It takes the image size, so the half-size and
// full-size passes agree on where things are. addStars holds the inverse.
glm::vec3 direction(int x, int y, int width, int height) {
    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
    const float phi = (u - 0.5f) * 2.0f * kPi, theta = v * kPi;
    return {std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi)};
}

glm::vec3 daySky(const SkyLook& look, const Preetham& model, glm::vec3 d) {
    const glm::vec3 sun = model.sun;
    // The sky above the horizon, a little more saturated than the model gives and cooler
    // toward the horizon; below it the ground's haze, meeting the horizon colour.
    auto sky = [&](glm::vec3 dir) {
        glm::vec3 s = model(dir) * look.tint * 0.22f * look.exposure;
        const float luma = glm::dot(s, glm::vec3(0.2126f, 0.7152f, 0.0722f));
        // A mix weight above 1 pushes channels away from grey: 0.5 over a luma of 0.4 becomes
        // 0.53. It can push a weak channel below zero, hence the max.
        s = glm::max(glm::mix(glm::vec3(luma), s, 1.3f), glm::vec3(0.0f));
        const float low = 1.0f - smoothstep(0.0f, 0.2f, dir.y);
        return glm::mix(s, glm::vec3(luma) * glm::vec3(0.92f, 0.97f, 1.06f) * look.tint, low * 0.45f);
    };
    glm::vec3 c;
    if (d.y >= 0.0f) {
        c = sky(d);
    } else {
        // Dropping y finds the horizon colour in the same compass direction. Pixel centres stay
        // off the pole, so the vector has a length to normalise.
        const glm::vec3 horizon = sky(glm::normalize(glm::vec3(d.x, 0.0f, d.z)));
        // The weight is 0 at the horizon, so both branches meet there without a line, and the
        // ground colour is reached at d.y = -0.12.
        c = glm::mix(horizon, look.ground * look.exposure, smoothstep(0.0f, 0.12f, -d.y));
    }

    // Clouds on a plane overhead: flattened toward the horizon, lit from the sun's side.
    if (d.y > 0.0f && look.cloudCover > 0.0f) {
        // Dividing by height projects the direction onto a flat layer. The 0.06 keeps the
        // coordinates finite at the horizon, and cloudScale must not be 0; larger values give
        // larger clouds.
        const glm::vec2 q = glm::vec2(d.x, d.z) / (d.y + 0.06f) * (1.6f / look.cloudScale);
        const float n = fbm2(q, look.seed, 6) * 0.5f + 0.5f;
        const float threshold = 1.0f - look.cloudCover;
        // A cover of 0.4 puts the threshold at 0.6, so noise below 0.58 stays clear sky and above
        // 0.82 is full cloud.
        float density = smoothstep(threshold - 0.02f, threshold + 0.22f, n);
        // Fading toward the horizon hides the crowded noise there and lets the clouds end at zero
        // where the d.y > 0 test cuts them off.
        density *= smoothstep(0.0f, 0.22f, d.y);
        if (density > 0.0f) {
            // The small offset gives normalize a usable vector when the sun stands exactly
            // overhead.
            const glm::vec2 towardSun = glm::normalize(glm::vec2(sun.x, sun.z) + glm::vec2(1e-4f)) * 0.06f;
            // The same noise one short step toward the sun tells how much cloud lies in the
            // light's way, and so how dark this spot is.
            const float behind = fbm2(q + towardSun, look.seed, 6) * 0.5f + 0.5f;
            const float shadow = smoothstep(threshold, threshold + 0.35f, behind);
            const float forward = std::pow(std::max(glm::dot(d, sun), 0.0f), 8.0f);
            const glm::vec3 lit = glm::vec3(1.0f, 0.98f, 0.94f) * look.tint * (0.95f + 0.5f * forward);
            const glm::vec3 dark = glm::vec3(0.55f, 0.58f, 0.65f) * look.tint;
            const glm::vec3 cloud = glm::mix(lit, dark, shadow * 0.75f) * 0.75f * look.exposure;
            // Distant clouds take the horizon's haze.
            const glm::vec3 hazed = glm::mix(cloud, c, 0.5f * (1.0f - smoothstep(0.05f, 0.5f, d.y)));
            c = glm::mix(c, hazed, density);
        }
    }
    return c;
}

// The sun: a disc and its glow, added at full resolution over the upsampled sky.
glm::vec3 sunOver(const SkyLook& look, glm::vec3 sun, glm::vec3 d, glm::vec3 c) {
    if (d.y <= -0.02f) return c;
    const float cosGamma = glm::dot(d, sun);
    // Beyond 60 degrees from the sun the wide glow is down to about 0.0035, so skipping it saves
    // the acos and exp for much of the picture.
    if (cosGamma < 0.5f) return c;
    const float gamma = std::acos(std::clamp(cosGamma, -1.0f, 1.0f));
    c += glm::vec3(1.0f, 0.92f, 0.8f) * look.tint * (0.5f * std::exp(-gamma * gamma / 0.004f) + 0.08f * std::exp(-gamma * 3.0f));
    // The disc replaces the colour instead of adding to it. Its radius of 0.012 is about four
    // pixels at width 2048, too small to survive the half-size pass.
    if (gamma < 0.012f) c = glm::vec3(3.0f, 2.9f, 2.6f);
    return c;
}

// --- space ----------------------------------------------------------------------------------

glm::vec3 spaceSky(const SkyLook& look, glm::vec3 d) {
    glm::vec3 c(0.003f, 0.003f, 0.008f);
    // The galaxy's band along a tilted great circle: a wide bluish glow, a warm core, and
    // dark dust lanes across the core.
    const glm::vec3 bandNormal = glm::normalize(glm::vec3(0.35f, 0.9f, 0.25f));
    // This is the sine of the angle off the band's plane, 0 on the great circle. The glow falls to
    // 1/e at 0.17 and the core at 0.07.
    const float off = glm::dot(d, bandNormal);
    const float band = std::exp(-off * off / 0.03f), core = std::exp(-off * off / 0.005f);
    // Noise sampled on the 3D direction has no seam at the picture's sides and no pinching at the
    // poles.
    const float dust = fbm3(d * 6.0f, look.seed + 7, 5);
    const float lanes = smoothstep(0.05f, 0.45f, fbm3(d * 9.0f + glm::vec3(3.0f), look.seed + 8, 4));
    c += glm::vec3(0.55f, 0.62f, 0.95f) * band * (0.05f + 0.04f * dust);
    c += glm::vec3(1.0f, 0.86f, 0.72f) * core * 0.16f * (0.55f + 0.45f * dust) * (1.0f - 0.85f * lanes);
    // Two nebulae, magenta and teal, wispy.
    const glm::vec3 n1 = glm::normalize(glm::vec3(-0.6f, 0.35f, 0.7f)), n2 = glm::normalize(glm::vec3(0.75f, -0.1f, 0.65f));
    for (auto [centre, color, seed] : {std::tuple{n1, glm::vec3(0.55f, 0.08f, 0.36f), 21u}, std::tuple{n2, glm::vec3(0.05f, 0.3f, 0.42f), 31u}}) {
        const float dd = glm::length(d - centre);
        // The lift by 0.25 lets wisps cover more of the nebula. The clamp is needed because pow
        // with a fractional exponent gives NaN for a negative base.
        const float wisps = std::max(fbm3(d * 3.5f, look.seed + seed, 5) + 0.25f, 0.0f);
        c += color * std::exp(-dd * dd / 0.12f) * std::pow(wisps, 1.5f) * 0.9f;
    }
    return c * look.exposure;
}


// Stars splatted onto the panorama: many faint ones, a few bright, more along the galaxy's
// band; each a small Gaussian, widened across near the poles as the projection stretches.
void addStars(std::vector<glm::vec3>& image, int width, int height, uint32_t seed) {
    // The same normal as in spaceSky; change both together, or the stars gather beside the glow.
    const glm::vec3 bandNormal = glm::normalize(glm::vec3(0.35f, 0.9f, 0.25f));
    const int count = 9000;
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<uint32_t>(i);
        // A uniform height and a uniform angle spread points evenly over the sphere, where a
        // uniform latitude would crowd the poles. The last hash argument separates the draws for
        // one star.
        const float z = hashUnit(k, seed, 1) * 2.0f - 1.0f, a = hashUnit(k, seed, 2) * 2.0f * kPi;
        glm::vec3 d(std::sqrt(1.0f - z * z) * std::cos(a), z, std::sqrt(1.0f - z * z) * std::sin(a));
        // Half the stars are pulled toward the band.
        if (i % 2 == 0) {
            const float off = glm::dot(d, bandNormal);
            // Takes away 80% of the distance from the band's plane, so a star at 0.5 lands near
            // 0.1 before the vector is normalised.
            d = glm::normalize(d - bandNormal * off * 0.8f);
        }
        // The 16th power leaves high brightness to a few: a draw of 0.5 adds next to nothing, 0.9
        // adds about 0.56 and values near 1 add 3.
        const float bright = 0.05f + 0.25f * hashUnit(k, seed, 5) + 3.0f * std::pow(hashUnit(k, seed, 3), 16.0f);
        const float t = hashUnit(k, seed, 4);
        const glm::vec3 tint = t < 0.25f ? glm::vec3(0.7f, 0.8f, 1.0f) : t < 0.85f ? glm::vec3(1.0f, 0.97f, 0.92f) : glm::vec3(1.0f, 0.75f, 0.5f);
        const float u = std::atan2(d.x, d.z) / (2.0f * kPi) + 0.5f, v = std::acos(std::clamp(d.y, -1.0f, 1.0f)) / kPi;
        const float px = u * static_cast<float>(width), py = v * static_cast<float>(height);
        // A row's circle shrinks with the sine of the polar angle, so a round star must be drawn
        // wider by the inverse. The floor limits this to 20 times near the poles.
        const float stretch = 1.0f / std::max(std::sqrt(1.0f - d.y * d.y), 0.05f);
        // Scaling with the width keeps a star's angular size the same in smaller panoramas.
        const float radius = (0.55f + 0.6f * std::min(bright, 1.5f)) * (static_cast<float>(width) / 2048.0f);
        // The box ends at three standard deviations, where the weight is about 0.011.
        const int rx = static_cast<int>(std::ceil(radius * 3.0f * stretch)), ry = static_cast<int>(std::ceil(radius * 3.0f));
        for (int y = static_cast<int>(py) - ry; y <= static_cast<int>(py) + ry; ++y) {
            if (y < 0 || y >= height) continue;
            for (int x = static_cast<int>(px) - rx; x <= static_cast<int>(px) + rx; ++x) {
                const float dx = (static_cast<float>(x) + 0.5f - px) / stretch, dy = static_cast<float>(y) + 0.5f - py;
                const float w = std::exp(-(dx * dx + dy * dy) / (2.0f * radius * radius));
                const int wx = ((x % width) + width) % width;
                // Columns wrap round the sides, so x = -1 lands in the last column, while rows
                // outside the picture are dropped. Stars add up where they overlap, so this loop
                // runs on one thread.
                image[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(wx)] += tint * bright * w;
            }
        }
    }
}

}  // namespace

velmo::PixelImage renderSky(const SkyLook& look, int width, int height, int threads) {
    // The smooth parts (the sky's light, clouds, the galaxy's glow) at half resolution,
    // then upsampled; the sun and the stars at full resolution.
    const int hw = width / 2, hh = height / 2;
    std::vector<glm::vec3> coarse(static_cast<size_t>(hw) * static_cast<size_t>(hh));
    const Preetham model(look.sun, look.turbidity);
    parallelRows(hh, threads, [&](int y) {
        for (int x = 0; x < hw; ++x) {
            const glm::vec3 d = direction(x, y, hw, hh);
            coarse[static_cast<size_t>(y) * static_cast<size_t>(hw) + static_cast<size_t>(x)] = look.space ? spaceSky(look, d) : daySky(look, model, d);
        }
    });
    std::vector<glm::vec3> full(static_cast<size_t>(width) * static_cast<size_t>(height));
    parallelRows(height, threads, [&](int y) {
        // Pixel centres are matched between the sizes: rows 1 and 2 read at 0.25 and 0.75, and row
        // 0 at -0.25, clamped to 0 because there is nothing above the pole.
        const float cy = std::clamp((static_cast<float>(y) + 0.5f) / 2.0f - 0.5f, 0.0f, static_cast<float>(hh - 1));
        const int y0 = static_cast<int>(cy), y1 = std::min(y0 + 1, hh - 1);
        const float fy = cy - static_cast<float>(y0);
        for (int x = 0; x < width; ++x) {
            const float cx = (static_cast<float>(x) + 0.5f) / 2.0f - 0.5f;
            const int x0 = static_cast<int>(std::floor(cx));
            const float fx = cx - static_cast<float>(x0);
            // Columns wrap instead: x = 0 gives cx = -0.25, so x0 is -1 and the last coarse column
            // is blended with the first. Clamping would leave a seam where the panorama closes.
            const int xa = (x0 + hw) % hw, xb = (x0 + 1) % hw;
            auto at = [&](int xx, int yy) { return coarse[static_cast<size_t>(yy) * static_cast<size_t>(hw) + static_cast<size_t>(xx)]; };
            glm::vec3 c = glm::mix(glm::mix(at(xa, y0), at(xb, y0), fx), glm::mix(at(xa, y1), at(xb, y1), fx), fy);
            if (!look.space) c = sunOver(look, model.sun, direction(x, y, width, height), c);
            full[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = c;
        }
    });
    // Runs after the row threads have joined, since a star may reach into many rows.
    if (look.space) addStars(full, width, height, look.seed);
    velmo::PixelImage image = blank(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // One divisor taken from the brightest channel serves all three, which keeps the hue:
            // a peak of 3.0 becomes 2.2, while 0.5 only drops to 0.47.
            glm::vec3 c = full[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            // A gentle shoulder keeps the sun and bright clouds from clipping hard.
            c = c / (1.0f + glm::vec3(std::max({c.r, c.g, c.b, 0.0f}) * 0.12f));
            // The dither is hashed from the pixel's position, which breaks up banding in smooth
            // gradients and gives the same bytes for any number of threads.
            put(image, x, y, c, hashUnit(static_cast<uint32_t>(x), static_cast<uint32_t>(y), look.seed, 77));
        }
    }
    return image;
}

// --- grounds --------------------------------------------------------------------------------

GroundTexture groundTexture(GroundKind kind, int size, uint32_t seed) {
    GroundTexture out{blank(size, size), blank(size, size)};
    std::vector<float> height(static_cast<size_t>(size) * static_cast<size_t>(size));
    const int period = 8;  // noise cells across the tile
    // Wraps one step past any edge, so x = -1 reads the last column and x = size the first.
    auto at = [&](int x, int y) -> float& { return height[static_cast<size_t>((y + size) % size) * static_cast<size_t>(size) + static_cast<size_t>((x + size) % size)]; };
    // With one thread this is a plain loop on the calling thread; main already builds the six
    // grounds side by side.
    parallelRows(size, 1, [&](int y) {
        for (int x = 0; x < size; ++x) {
            const glm::vec2 p = glm::vec2(static_cast<float>(x), static_cast<float>(y)) / static_cast<float>(size) * static_cast<float>(period);
            // To tile, a lookup that scales p must scale its period by the same factor: p * 0.5
            // spans 4 units with period 4, and p * 4.0 spans 32 with period 32. The cases below
            // keep to this rule.
            const float broad = fbm2(p * 0.5f, seed, 3, period / 2) * 0.5f + 0.5f;
            const float fine = fbm2(p * 4.0f, seed + 3, 3, period * 4) * 0.5f + 0.5f;
            const float grain = hashUnit(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed, 5);
            glm::vec3 c;
            float h = 0.0f;
            switch (kind) {
                case GroundKind::forestFloor: {
                    // Noise bends the lookup position before the cell distance is taken, which
                    // makes the round cells ragged. The bending repeats with the tile too, so the
                    // result still joins.
                    const float leaves = cells2(p * 3.0f + glm::vec2(fbm2(p * 2.0f, seed + 13, 2, period * 2), fbm2(p * 2.0f, seed + 14, 2, period * 2)) * 0.6f, seed + 11, period * 3);
                    const float moss = smoothstep(0.55f, 0.75f, broad);
                    const glm::vec3 soil = glm::mix(glm::vec3(0.20f, 0.14f, 0.09f), glm::vec3(0.33f, 0.24f, 0.14f), fine);
                    const glm::vec3 leaf = glm::mix(glm::vec3(0.45f, 0.28f, 0.12f), glm::vec3(0.55f, 0.40f, 0.16f), grain);
                    // The edges fall, so the leaf colour is strongest near a cell's point and gone
                    // from a distance of 0.25.
                    c = glm::mix(soil, leaf, smoothstep(0.25f, 0.05f, leaves) * 0.8f);
                    c = glm::mix(c, glm::vec3(0.20f, 0.32f, 0.12f) * (0.8f + 0.4f * fine), moss);
                    h = fine * 0.6f + (1.0f - smoothstep(0.0f, 0.3f, leaves)) * 0.4f;
                    break;
                }
                case GroundKind::asphalt: {
                    // About 7% of the pixels pass the grain test and become lighter chips.
                    c = glm::vec3(0.20f, 0.20f, 0.21f) * (0.85f + 0.3f * fine) + glm::vec3(0.08f) * (grain > 0.93f ? 1.0f : 0.0f);
                    h = fine * 0.3f + grain * 0.2f;
                    break;
                }
                case GroundKind::meadow: {
                    // Many cells across x and few along y stretch the noise into thin streaks
                    // running along y. The two-axis period matches both scales.
                    const float blades = noise2(glm::vec2(p.x * 40.0f, p.y * 6.0f), seed + 17, glm::ivec2(period * 40, period * 6)) * 0.5f + 0.5f;
                    c = glm::mix(glm::vec3(0.40f, 0.55f, 0.16f), glm::vec3(0.62f, 0.72f, 0.25f), blades * 0.7f + broad * 0.3f);
                    c = glm::mix(c, glm::vec3(0.55f, 0.50f, 0.25f), smoothstep(0.7f, 0.85f, broad) * 0.5f);
                    // Half a percent of the pixels turn yellow and another half percent white.
                    // They change the colour alone, so the flowers leave no bump in the normal
                    // map.
                    if (grain > 0.995f) c = glm::vec3(0.95f, 0.9f, 0.4f);
                    else if (grain > 0.990f) c = glm::vec3(0.95f, 0.95f, 0.95f);
                    h = blades * 0.7f + fine * 0.3f;
                    break;
                }
                case GroundKind::sand: {
                    // p.x * 3 runs through 24 whole waves over the tile, and the noise added to
                    // the phase repeats as well, so the ripples meet at the edges.
                    const float ripple = std::sin((p.x * 3.0f + fbm2(p, seed + 19, 3, period) * 2.0f) * 2.0f * kPi / 1.0f) * 0.5f + 0.5f;
                    c = glm::mix(glm::vec3(0.76f, 0.66f, 0.48f), glm::vec3(0.86f, 0.78f, 0.60f), ripple * 0.5f + fine * 0.5f);
                    c *= 0.92f + 0.16f * grain;
                    h = ripple * 0.6f + grain * 0.2f;
                    break;
                }
                case GroundKind::ash: {
                    // cells2 is smallest at the cell points, so the darkening and the low height
                    // below form spots around those points. The period is 12, matching p * 1.5.
                    const float crack = cells2(p * 1.5f, seed + 23, period + period / 2);
                    c = glm::mix(glm::vec3(0.36f, 0.28f, 0.2f), glm::vec3(0.52f, 0.4f, 0.28f), fine);
                    c = glm::mix(c, glm::vec3(0.58f, 0.32f, 0.18f), smoothstep(0.6f, 0.8f, broad) * 0.6f);
                    c *= 0.55f + 0.45f * smoothstep(0.02f, 0.12f, crack);
                    h = smoothstep(0.02f, 0.2f, crack) * 0.6f + fine * 0.4f;
                    break;
                }
                case GroundKind::grass: {
                    const float blades = noise2(glm::vec2(p.x * 24.0f, p.y * 12.0f), seed + 29, glm::ivec2(period * 24, period * 12)) * 0.5f + 0.5f;
                    c = glm::mix(glm::vec3(0.16f, 0.36f, 0.09f), glm::vec3(0.34f, 0.52f, 0.14f), blades * 0.6f + broad * 0.4f);
                    c = glm::mix(c, glm::vec3(0.32f, 0.28f, 0.14f), smoothstep(0.78f, 0.9f, fine) * 0.35f);
                    h = blades * 0.8f + fine * 0.2f;
                    break;
                }
            }
            // Pictures hold sRGB; the mixing above is in that space by intent (a painter's mix).
            uint8_t* p8 = &out.albedo.pixels[(static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)) * 3];
            // The grain doubles as dither before the truncating cast.
            for (int i = 0; i < 3; ++i) p8[i] = static_cast<uint8_t>(std::clamp(c[i] * 255.0f + grain, 0.0f, 255.0f));
            at(x, y) = h;
        }
    });
    const float strength = 2.5f;
    // A separate pass, because a pixel needs its neighbours' heights, including those across the
    // wrapped edge, and these exist only once the whole field is filled.
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = (at(x + 1, y) - at(x - 1, y)) * strength, dy = (at(x, y + 1) - at(x, y - 1)) * strength;
            // The normal leans away from rising ground. A flat spot gives (0, 0, 1), stored as
            // 128, 128, 255.
            const glm::vec3 n = glm::normalize(glm::vec3(-dx, -dy, 1.0f));
            uint8_t* p8 = &out.normal.pixels[(static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)) * 3];
            for (int i = 0; i < 3; ++i) p8[i] = static_cast<uint8_t>(std::lround((n[i] * 0.5f + 0.5f) * 255.0f));
        }
    }
    return out;
}

// --- prop textures ------------------------------------------------------------------------

namespace {

void putSrgb(velmo::PixelImage& image, int x, int y, glm::vec3 s) {
    // The stride is fixed at three bytes, matching blank()'s default; colours arrive as sRGB and
    // are not converted.
    uint8_t* p = &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 3];
    for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(std::clamp(s[i] * 255.0f, 0.0f, 255.0f));
}

}  // namespace

velmo::PixelImage facadeTexture(int size, glm::vec3 wall, glm::vec3 window, int columns, int rows, uint32_t seed) {
    velmo::PixelImage image = blank(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(size) * static_cast<float>(columns);
            const float v = static_cast<float>(y) / static_cast<float>(size) * static_cast<float>(rows);
            const float fu = u - std::floor(u), fv = v - std::floor(v);
            const auto cu = static_cast<uint32_t>(u), cv = static_cast<uint32_t>(v);
            // Coordinates are fractions of one wall cell with v running downward, so the window is
            // the middle 60% across and a quarter to four fifths down.
            const bool inWindow = fu > 0.2f && fu < 0.8f && fv > 0.25f && fv < 0.8f;
            glm::vec3 c = wall * (0.92f + 0.08f * hashUnit(static_cast<uint32_t>(x / 4), static_cast<uint32_t>(y / 4), seed));
            if (inWindow) {
                // Hashed on the cell rather than the pixel, so a pane is lit as a whole; about 18%
                // of them are.
                const float lit = hashUnit(cu, cv, seed, 1);
                const float sky = 1.0f - fv;  // reflections brighter toward the top of a pane
                c = glm::mix(window * (0.75f + 0.35f * sky), glm::vec3(1.0f, 0.86f, 0.55f), lit > 0.82f ? 0.7f : 0.0f);
                if (std::abs(fu - 0.5f) < 0.02f) c *= 0.6f;  // mullion
            } else if (fv > 0.8f && fv < 0.86f && fu > 0.15f && fu < 0.85f) {
                c = wall * 0.75f;  // sill shadow
            }
            putSrgb(image, x, y, c);
        }
    }
    return image;
}

velmo::PixelImage checkerTexture(int size, int cells, glm::vec3 a, glm::vec3 b) {
    velmo::PixelImage image = blank(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Multiplying before dividing spreads the cells over a size they do not divide: with 3
            // cells in 100 pixels, x = 33 is still cell 0 and x = 34 is cell 1.
            const int cx = x * cells / size, cy = y * cells / size;
            // A woven look: threads of the other colour at half strength across the cells.
            const bool lineX = (x * cells * 4 / size) % 4 == 0, lineY = (y * cells * 4 / size) % 4 == 0;
            glm::vec3 c = ((cx + cy) % 2 == 0) ? a : b;
            // The parity test holds on cells of colour b, so threads of a at 30% cross those,
            // while cells of colour a stay plain.
            if ((cx % 2 == 0) != (cy % 2 == 0) && (lineX || lineY)) c = glm::mix(c, a, 0.3f);
            putSrgb(image, x, y, c);
        }
    }
    return image;
}

velmo::PixelImage rugTexture(int size, glm::vec3 field, glm::vec3 border, glm::vec3 pattern, uint32_t seed) {
    velmo::PixelImage image = blank(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(size) * 2 - 1, v = static_cast<float>(y) / static_cast<float>(size) * 2 - 1;
            // The larger coordinate gives square frames around the centre; the sum of both, used
            // below, gives diamonds.
            const float edge = std::max(std::abs(u), std::abs(v));
            glm::vec3 c = field;
            if (edge > 0.86f) c = border;
            else if (edge > 0.80f) c = pattern;
            else {
                const float diamond = std::abs(u) + std::abs(v);
                // A ring begins at every 0.25 of the diamond distance and takes up 18% of that
                // step. The centre test comes after it so that the medallion covers the innermost
                // ring.
                if (std::fmod(diamond * 4.0f, 1.0f) < 0.18f) c = pattern;
                if (diamond < 0.25f) c = border;
            }
            c *= 0.9f + 0.1f * hashUnit(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed);
            putSrgb(image, x, y, c);
        }
    }
    return image;
}

velmo::PixelImage crowdTexture(int width, int height, uint32_t seed) {
    velmo::PixelImage image = blank(width, height);
    const glm::vec3 shirts[] = {{0.85f, 0.15f, 0.12f}, {0.95f, 0.95f, 0.95f}, {0.15f, 0.3f, 0.75f}, {0.95f, 0.8f, 0.15f},
                                {0.2f, 0.2f, 0.22f}, {0.85f, 0.15f, 0.12f}, {0.85f, 0.15f, 0.12f}, {0.3f, 0.6f, 0.3f}};
    const glm::vec3 skins[] = {{0.95f, 0.78f, 0.62f}, {0.78f, 0.56f, 0.40f}, {0.50f, 0.34f, 0.22f}, {0.88f, 0.68f, 0.52f}};
    const int cell = 8;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int cx = x / cell, cy = y / cell;
            const int fx = x % cell, fy = y % cell;
            const auto ux = static_cast<uint32_t>(cx), uy = static_cast<uint32_t>(cy);
            glm::vec3 c(0.25f, 0.25f, 0.28f);  // seat
            if (hashUnit(ux, uy, seed) < 0.9f) {
                // Hashing the cell rather than the pixel gives one person a single shirt and skin.
                // Red fills three of the eight shirt entries, so it appears about three times as
                // often as another colour.
                const glm::vec3 shirt = shirts[hash32(ux, uy, seed, 1) % 8];
                const glm::vec3 skin = skins[hash32(ux, uy, seed, 2) % 4];
                // The pixels left over at the top and sides of the 8-pixel cell keep the seat
                // colour and separate neighbours.
                if (fy >= 1 && fy <= 3 && fx >= 2 && fx <= 5) c = skin;            // head (rows top-down)
                else if (fy >= 4 && fx >= 1 && fx <= 6) c = shirt;                  // body
            }
            putSrgb(image, x, y, c);
        }
    }
    return image;
}

velmo::PixelImage tileTexture(int size, int tiles, glm::vec3 tile, glm::vec3 grout, uint32_t seed) {
    velmo::PixelImage image = blank(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // tiles must not exceed size, or t is 0 and the remainders below divide by zero. When
            // it does not divide evenly a strip remains: 6 tiles in 256 pixels are 42 wide and
            // leave 4.
            const int t = size / tiles;
            // Grout lies on the left and top edges of a tile only, so a repeated picture does not
            // double it at the joins.
            const bool line = x % t < 2 || y % t < 2;
            const float tone = 0.93f + 0.07f * hashUnit(static_cast<uint32_t>(x / t), static_cast<uint32_t>(y / t), seed);
            putSrgb(image, x, y, line ? grout : tile * tone);
        }
    }
    return image;
}

velmo::PixelImage woodTexture(int size, glm::vec3 light, glm::vec3 dark, uint32_t seed) {
    velmo::PixelImage image = blank(size, size);
    const int planks = 6;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int plank = y * planks / size;
            const float v = static_cast<float>(x) / static_cast<float>(size);
            // 18 whole waves across x, bent by noise whose period of 4 matches v * 4, so the left
            // and right edges join. The plank number shifts the seed, giving the planks different
            // patterns.
            const float rings = std::sin((v * 18.0f + fbm2(glm::vec2(v * 4.0f, static_cast<float>(y) * 0.01f), seed + static_cast<uint32_t>(plank), 3, 4) * 2.0f) * 6.2831853f);
            // The weight stays between 0.48 and 0.92, so the mix remains between the two given
            // colours; the last term sets a tone for the whole plank.
            glm::vec3 c = glm::mix(dark, light, 0.6f + 0.12f * rings + 0.2f * hashUnit(static_cast<uint32_t>(plank), seed));
            if (y % (size / planks) < 2) c = dark * 0.6f;
            putSrgb(image, x, y, c);
        }
    }
    return image;
}

}  // namespace worldgen
