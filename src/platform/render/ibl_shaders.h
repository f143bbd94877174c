// GLSL ES 3.00 sources of image-based lighting (ibl.h): the programs that build the maps
// from a sky panorama, and the ambient term the mesh fragment shader calls. Each is used
// after the renderer's common piece (shaders.h, kCommon: PI, dirToEquirect).
// Internal to the renderer.
#pragma once

namespace velmo::render::shaders {

// The world direction through a point of a cube map face, as OpenGL's cube map lookup
// defines the faces (+X, -X, +Y, -Y, +Z, -Z for 0..5); st in -1..1 across the face, s along
// the texel columns, t along the rows. Matches faceDirection() in ibl.cpp.
inline constexpr const char* kCubeFace = R"(
vec3 cubeFaceDirection(int face, vec2 st) {
    if (face == 0) return vec3(1.0, -st.y, -st.x);
    if (face == 1) return vec3(-1.0, -st.y, st.x);
    if (face == 2) return vec3(st.x, 1.0, st.y);
    if (face == 3) return vec3(st.x, -1.0, -st.y);
    if (face == 4) return vec3(st.x, -st.y, 1.0);
    return vec3(-st.x, -st.y, -1.0);
}
)";

// The specular levels, drawn from the equirectangular panorama (row 0 up, u = 0.5 along
// +Z) into a row of six faces side by side (u_faceSize texels each, the row's lower-left
// corner at u_origin in the target): the sky's radiance seen through the GGX lobe of
// u_roughness (perceptual; a = roughness^2), with normal = view = reflection.
// Importance-sampled with filtered sampling: each sample reads the panorama's mip level
// whose texels cover the solid angle the sample stands for (a panorama texel's solid angle
// shrinks with the sine of its polar angle), so a few dozen samples give a smooth result
// without bright-pixel sparkles. Roughness 0 reads the panorama at level u_lod, the level
// whose texels match the faces' (also how the small faces the irradiance is taken from are
// made).
inline constexpr const char* kPrefilterFragment = R"(
uniform sampler2D u_panorama;
uniform vec2 u_origin;
uniform float u_faceSize;
uniform float u_roughness;
uniform float u_lod;
uniform vec2 u_panoramaSize;     // texels of its level 0
uniform float u_panoramaMaxLod;
uniform int u_sampleCount;
out vec4 fragColor;
float radicalInverse(uint bits) {
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return float(bits) * 2.3283064365386963e-10;
}
vec3 sky(vec3 d, float lod) { return textureLod(u_panorama, dirToEquirect(d, 0.0), lod).rgb; }
void main() {
    vec2 local = gl_FragCoord.xy - u_origin;
    float face = floor(local.x / u_faceSize);
    vec2 st = (vec2(local.x - face * u_faceSize, local.y) / u_faceSize) * 2.0 - 1.0;
    vec3 n = normalize(cubeFaceDirection(int(face), st));
    if (u_roughness <= 0.0) {
        fragColor = vec4(sky(n, u_lod), 1.0);
        return;
    }
    float a = u_roughness * u_roughness;
    float a2 = a * a;
    vec3 up = abs(n.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 tx = normalize(cross(up, n));
    vec3 ty = cross(n, tx);
    float texelArea = (2.0 * PI / u_panoramaSize.x) * (PI / u_panoramaSize.y);
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    for (int i = 0; i < u_sampleCount; ++i) {
        vec2 xi = vec2((float(i) + 0.5) / float(u_sampleCount), radicalInverse(uint(i)));
        float phi = 2.0 * PI * xi.x;
        float cosTheta = sqrt((1.0 - xi.y) / (1.0 + (a2 - 1.0) * xi.y));
        float sinTheta = sqrt(max(1.0 - cosTheta * cosTheta, 0.0));
        vec3 h = tx * (cos(phi) * sinTheta) + ty * (sin(phi) * sinTheta) + n * cosTheta;
        vec3 l = 2.0 * dot(n, h) * h - n;
        float nl = dot(n, l);
        if (nl > 0.0) {
            float dd = cosTheta * cosTheta * (a2 - 1.0) + 1.0;
            float pdf = a2 / (PI * dd * dd) * 0.25;  // D(h) (n.h) / (4 v.h) with n = v
            float sampleSolidAngle = 1.0 / (float(u_sampleCount) * pdf);
            float texelSolidAngle = texelArea * max(sqrt(max(1.0 - l.y * l.y, 0.0)), 0.05);
            float lod = clamp(0.5 * log2(sampleSolidAngle / texelSolidAngle) + 1.0, 0.0, u_panoramaMaxLod);
            sum += sky(l, lod) * nl;
            weight += nl;
        }
    }
    fragColor = vec4(sum / max(weight, 1e-6), 1.0);
}
)";

// The ambient term of a lit surface: diffuse from the nine spherical-harmonic coefficients
// of the irradiance, specular from the prefiltered cube at the roughness's level, both
// weighted by the split-sum table, with the energy that single scattering loses on rough
// surfaces given back (Fdez-Aguera 2019: a white furnace returns its radiance at every
// roughness, metal or not). The result still wants the occlusion and the sky's intensity.
// It reads the mesh programs' Frame block (shaders.h, kMeshBlocks): u_iblSh (irradiance /
// PI, real SH l <= 2, world axes, in xyz) and u_environment (x: the specular cube's level
// for roughness 1; zw: cos, sin of the sky's turn about +Y).
inline constexpr const char* kAmbientLight = R"(
uniform samplerCube u_iblSpecular;
uniform sampler2D u_iblBrdf;
const float IBL_BRDF_SIZE = 32.0;
vec3 iblTurn(vec3 d) {
    vec2 turn = u_environment.zw;
    return vec3(d.x * turn.x + d.z * turn.y, d.y, d.z * turn.x - d.x * turn.y);
}
vec3 iblIrradiance(vec3 n) {
    vec3 e = u_iblSh[0].xyz * 0.282095
           + u_iblSh[1].xyz * (0.488603 * n.y) + u_iblSh[2].xyz * (0.488603 * n.z) + u_iblSh[3].xyz * (0.488603 * n.x)
           + u_iblSh[4].xyz * (1.092548 * n.x * n.y) + u_iblSh[5].xyz * (1.092548 * n.y * n.z)
           + u_iblSh[6].xyz * (0.315392 * (3.0 * n.z * n.z - 1.0)) + u_iblSh[7].xyz * (1.092548 * n.x * n.z)
           + u_iblSh[8].xyz * (0.546274 * (n.x * n.x - n.y * n.y));
    return max(e, vec3(0.0));
}
vec3 ambientLight(vec3 n, vec3 v, float nv, vec3 diffuseColor, vec3 f0, float roughness) {
    vec3 r = reflect(-v, n);
    vec3 irradiance = iblIrradiance(iblTurn(n));
    vec3 radiance = textureLod(u_iblSpecular, iblTurn(r), roughness * u_environment.x).rgb;
    vec2 brdfUv = (vec2(nv, roughness) * (IBL_BRDF_SIZE - 1.0) + 0.5) / IBL_BRDF_SIZE;
    vec2 dfg = texture(u_iblBrdf, brdfUv).rg;
    vec3 singleScatter = f0 * dfg.x + dfg.y;
    float singleAlbedo = dfg.x + dfg.y;
    float lost = 1.0 - singleAlbedo;
    vec3 fresnelAverage = f0 + (1.0 - f0) / 21.0;
    vec3 multiScatter = lost * singleScatter * fresnelAverage / (1.0 - lost * fresnelAverage);
    vec3 diffuse = diffuseColor * max(1.0 - singleScatter - multiScatter, 0.0);
    return singleScatter * radiance + (multiScatter + diffuse) * irradiance;
}
)";

}  // namespace velmo::render::shaders
