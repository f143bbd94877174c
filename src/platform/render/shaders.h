// GLSL ES 3.00 sources of the renderer's programs. Internal to the renderer.
//
// Colour handling, in one place: textures holding colours are sRGB textures (decoded to
// linear light by the sampler); lighting happens in linear light; the result goes through
// the Khronos PBR Neutral tone curve and is encoded to sRGB by the shader before it is
// written (the frame target stores the encoded values; blending happens on them).
#pragma once

namespace velmo::render::shaders {

// Shared pieces: tone curve, sRGB encoding, equirectangular lookups.
inline constexpr const char* kCommon = R"(
const float PI = 3.14159265359;
vec3 toneMapNeutral(vec3 color) {
    const float startCompression = 0.8 - 0.04;
    const float desaturation = 0.15;
    float x = min(color.r, min(color.g, color.b));
    float offset = x < 0.08 ? x - 6.25 * x * x : 0.04;
    color -= offset;
    float peak = max(color.r, max(color.g, color.b));
    if (peak < startCompression) return color;
    const float d = 1.0 - startCompression;
    float newPeak = 1.0 - d * d / (peak + d - startCompression);
    color *= newPeak / peak;
    float g = 1.0 - 1.0 / (desaturation * (peak - newPeak) + 1.0);
    return mix(color, vec3(newPeak), g);
}
vec3 linearToSrgb(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
vec3 srgbToLinear(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}
// Direction (left-handed, Y up) to panorama coordinates: v = 0 straight up, u = 0.5 along +Z.
vec2 dirToEquirect(vec3 d, float rotation) {
    d = normalize(d);
    float u = atan(d.x, d.z) / (2.0 * PI) + 0.5 + rotation;
    float v = acos(clamp(d.y, -1.0, 1.0)) / PI;
    return vec2(u, v);
}
)";

inline constexpr const char* kMeshVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_tangent;
layout(location = 3) in vec2 a_uv0;
layout(location = 4) in vec2 a_uv1;
layout(location = 5) in vec4 a_color;
#ifdef SKINNED
layout(location = 6) in uvec4 a_joints;
layout(location = 7) in vec4 a_weights;
layout(std140) uniform Joints { mat4 u_joints[MAX_JOINTS]; };
#endif
#if MORPH_TARGETS > 0
layout(location = 8) in vec3 a_morphPosition0;
layout(location = 9) in vec3 a_morphNormal0;
uniform vec4 u_morphWeights;
#endif
#if MORPH_TARGETS > 1
layout(location = 10) in vec3 a_morphPosition1;
layout(location = 11) in vec3 a_morphNormal1;
#endif
#if MORPH_TARGETS > 2
layout(location = 12) in vec3 a_morphPosition2;
layout(location = 13) in vec3 a_morphNormal2;
#endif
#if MORPH_TARGETS > 3
layout(location = 14) in vec3 a_morphPosition3;
layout(location = 15) in vec3 a_morphNormal3;
#endif
uniform mat4 u_model;
uniform mat3 u_normalMatrix;
uniform mat4 u_viewProjection;
out vec3 v_worldPosition;
out vec3 v_normal;
out vec4 v_tangent;
out vec2 v_uv0;
out vec2 v_uv1;
out vec4 v_color;
void main() {
    vec3 position = a_position;
    vec3 normal = a_normal;
#if MORPH_TARGETS > 0
    position += u_morphWeights.x * a_morphPosition0;
    normal += u_morphWeights.x * a_morphNormal0;
#endif
#if MORPH_TARGETS > 1
    position += u_morphWeights.y * a_morphPosition1;
    normal += u_morphWeights.y * a_morphNormal1;
#endif
#if MORPH_TARGETS > 2
    position += u_morphWeights.z * a_morphPosition2;
    normal += u_morphWeights.z * a_morphNormal2;
#endif
#if MORPH_TARGETS > 3
    position += u_morphWeights.w * a_morphPosition3;
    normal += u_morphWeights.w * a_morphNormal3;
#endif
    mat4 model = u_model;
    mat3 normalMatrix = u_normalMatrix;
#ifdef SKINNED
    mat4 skin = a_weights.x * u_joints[a_joints.x] + a_weights.y * u_joints[a_joints.y] +
                a_weights.z * u_joints[a_joints.z] + a_weights.w * u_joints[a_joints.w];
    model = skin;
    normalMatrix = mat3(skin);
#endif
    vec4 world = model * vec4(position, 1.0);
    v_worldPosition = world.xyz;
    v_normal = normalMatrix * normal;
    v_tangent = vec4(mat3(model) * a_tangent.xyz, a_tangent.w);
    v_uv0 = a_uv0;
    v_uv1 = a_uv1;
    v_color = a_color;
    gl_Position = u_viewProjection * world;
}
)";

inline constexpr const char* kMeshFragment = R"(
precision highp float;
in vec3 v_worldPosition;
in vec3 v_normal;
in vec4 v_tangent;
in vec2 v_uv0;
in vec2 v_uv1;
in vec4 v_color;
uniform vec4 u_baseColorFactor;
uniform vec3 u_emissiveFactor;
uniform float u_metallic;
uniform float u_roughness;
uniform float u_normalScale;
uniform float u_occlusionStrength;
uniform float u_alphaCutoff;   // < 0: no cut-off
uniform int u_unlit;
uniform int u_hasTangents;
uniform int u_hasNormalTexture;
uniform int u_blend;
uniform ivec4 u_uvSets;        // base, metallic-roughness, normal, occlusion
uniform int u_emissiveUvSet;
uniform sampler2D u_baseColorTexture;
uniform sampler2D u_metallicRoughnessTexture;
uniform sampler2D u_normalTexture;
uniform sampler2D u_occlusionTexture;
uniform sampler2D u_emissiveTexture;
uniform float u_environmentIntensity;
uniform vec3 u_lightDirection;  // towards the light
uniform vec3 u_lightColor;
uniform vec3 u_cameraPosition;
uniform float u_frontFacingSign;
out vec4 fragColor;
vec2 uvSet(int set) { return set == 1 ? v_uv1 : v_uv0; }
#ifdef TERRAIN
// Terrain: layer 0 is the base texture; layers 1..3 blend over it by the vertex weights
// (v_color.rgb). Texture coordinates come from the ground position and each layer's tile size.
uniform sampler2D u_layer1;
uniform sampler2D u_layer2;
uniform sampler2D u_layer3;
uniform vec2 u_tileSize[4];
uniform vec3 u_terrainOrigin;
#endif
void main() {
#ifdef TERRAIN
    vec2 ground = v_worldPosition.xz - u_terrainOrigin.xz;
    vec4 base = texture(u_baseColorTexture, ground / u_tileSize[0]);
    base = mix(base, texture(u_layer1, ground / u_tileSize[1]), v_color.r);
    base = mix(base, texture(u_layer2, ground / u_tileSize[2]), v_color.g);
    base = mix(base, texture(u_layer3, ground / u_tileSize[3]), v_color.b);
    base *= u_baseColorFactor;
#else
    vec4 base = u_baseColorFactor * texture(u_baseColorTexture, uvSet(u_uvSets.x)) * v_color;
#endif
    if (u_alphaCutoff >= 0.0 && base.a < u_alphaCutoff) discard;
    float alpha = u_blend == 1 ? base.a : 1.0;
    if (u_unlit == 1) {
        fragColor = vec4(linearToSrgb(base.rgb), alpha);
        return;
    }
    vec3 n = normalize(v_normal) * (gl_FrontFacing ? 1.0 : -1.0) * u_frontFacingSign;
    if (u_hasNormalTexture == 1) {
        vec3 t;
        vec3 b;
        vec2 uv = uvSet(u_uvSets.z);
        if (u_hasTangents == 1) {
            t = normalize(v_tangent.xyz);
            b = cross(n, t) * v_tangent.w;
        } else {
            vec3 dp1 = dFdx(v_worldPosition);
            vec3 dp2 = dFdy(v_worldPosition);
            vec2 duv1 = dFdx(uv);
            vec2 duv2 = dFdy(uv);
            vec3 dp2perp = cross(dp2, n);
            vec3 dp1perp = cross(n, dp1);
            t = dp2perp * duv1.x + dp1perp * duv2.x;
            b = dp2perp * duv1.y + dp1perp * duv2.y;
            float invmax = inversesqrt(max(dot(t, t), dot(b, b)) + 1e-12);
            t *= invmax;
            b *= invmax;
        }
        vec3 tn = texture(u_normalTexture, uv).xyz * 2.0 - 1.0;
        tn.xy *= u_normalScale;
        n = normalize(mat3(t, b, n) * tn);
    }
    vec4 mr = texture(u_metallicRoughnessTexture, uvSet(u_uvSets.y));
    float metallic = clamp(u_metallic * mr.b, 0.0, 1.0);
    float roughness = clamp(u_roughness * mr.g, 0.04, 1.0);
    float ao = mix(1.0, texture(u_occlusionTexture, uvSet(u_uvSets.w)).r, u_occlusionStrength);
    vec3 v = normalize(u_cameraPosition - v_worldPosition);
    float nv = clamp(abs(dot(n, v)), 1e-4, 1.0);
    vec3 f0 = mix(vec3(0.04), base.rgb, metallic);
    vec3 diffuseColor = base.rgb * (1.0 - metallic);

    // One directional light: GGX / Smith / Schlick.
    vec3 l = normalize(u_lightDirection);
    vec3 h = normalize(l + v);
    float nl = clamp(dot(n, l), 0.0, 1.0);
    float nh = clamp(dot(n, h), 0.0, 1.0);
    float vh = clamp(dot(v, h), 0.0, 1.0);
    float a = roughness * roughness;
    float a2 = a * a;
    float dd = nh * nh * (a2 - 1.0) + 1.0;
    float D = a2 / (PI * dd * dd);
    float k = a * 0.5;
    float G = (nl / (nl * (1.0 - k) + k)) * (nv / (nv * (1.0 - k) + k));
    vec3 F = f0 + (1.0 - f0) * pow(1.0 - vh, 5.0);
    vec3 specular = D * G * F / max(4.0 * nl * nv, 1e-4);
    vec3 direct = ((1.0 - F) * diffuseColor / PI + specular) * u_lightColor * nl;

    // Image-based light from the sky (kAmbientLight, ibl_shaders.h).
    vec3 ambient = ambientLight(n, v, nv, diffuseColor, f0, roughness) * ao * u_environmentIntensity;

    vec3 emissive = u_emissiveFactor * texture(u_emissiveTexture, uvSet(u_emissiveUvSet)).rgb;
    vec3 color = direct + ambient + emissive;
    fragColor = vec4(linearToSrgb(toneMapNeutral(color)), alpha);
}
)";

// A full-screen triangle; v_ndc is the clip position.
inline constexpr const char* kFullScreenVertex = R"(
out vec2 v_ndc;
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    v_ndc = p;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

inline constexpr const char* kSkyFragment = R"(
precision highp float;
in vec2 v_ndc;
uniform mat4 u_inverseViewProjection;
uniform sampler2D u_sky;
uniform float u_exposure;
uniform float u_skyRotation;
out vec4 fragColor;
void main() {
    vec4 far = u_inverseViewProjection * vec4(v_ndc, 1.0, 1.0);
    vec4 near = u_inverseViewProjection * vec4(v_ndc, -1.0, 1.0);
    vec3 dir = far.xyz / far.w - near.xyz / near.w;
    // Level 0 always: the panorama's seam would pick a tiny mip through the derivatives.
    vec3 c = textureLod(u_sky, dirToEquirect(dir, u_skyRotation), 0.0).rgb * u_exposure;
    fragColor = vec4(linearToSrgb(toneMapNeutral(c)), 1.0);
}
)";

// Screen-space UI quads: position in pixels, uv, colour; MODE via u_coverage (text atlas).
inline constexpr const char* kUiVertex = R"(
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform vec2 u_screen;
out vec2 v_uv;
out vec4 v_color;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    gl_Position = vec4(a_position / u_screen * 2.0 - 1.0, 0.0, 1.0);
}
)";

inline constexpr const char* kUiFragment = R"(
precision mediump float;
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_texture;
uniform int u_coverage;  // 1: a one-channel glyph coverage atlas; 2: a texture of encoded (non-sRGB) values
out vec4 fragColor;
void main() {
    vec4 t = texture(u_texture, v_uv);
    if (u_coverage == 1) {
        fragColor = vec4(v_color.rgb, v_color.a * t.r);
    } else if (u_coverage == 2) {
        fragColor = t * v_color;
    } else {
        // Sprites are sRGB textures (decoded by the sampler); the UI is drawn in encoded values.
        fragColor = vec4(linearToSrgb(t.rgb) * v_color.rgb, t.a * v_color.a);
    }
}
)";

}  // namespace velmo::render::shaders
