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

// The uniform blocks of the mesh programs (mirrored by FrameBlock, MaterialBlock and
// ObjectRecord in mesh_programs.h), given to both stages.
inline constexpr const char* kMeshBlocks = R"(
layout(std140) uniform Frame {
    mat4 u_viewProjection;
    vec4 u_cameraPosition;
    vec4 u_cameraForward;
    vec4 u_lightDirection;     // towards the light
    vec4 u_lightColor;
    vec4 u_environment;        // x sky cube level of roughness 1, y intensity, zw cos, sin of the sky's turn
    vec4 u_iblSh[9];           // sky irradiance / PI as real SH l <= 2 (xyz), world axes
    mat4 u_shadowMatrices[4];
    vec4 u_cascadeEnds;
    vec4 u_cascadeTexel;
    vec4 u_shadow;             // x cascades, y strength, z fade start, w fade end
    vec4 u_contact;            // x ground height, y fade height
    vec4 u_punctualCount;      // x lights besides the main one
    vec4 u_punctual[32];       // four rows a light (FrameBlock)
    vec4 u_viewport;           // the camera's pixels: x, y, width, height
};
layout(std140) uniform Material {
    vec4 u_baseColorFactor;
    vec4 u_emissiveFactor;
    vec4 u_surface;            // metallic, roughness, normal scale, occlusion strength
    vec4 u_alpha;              // x mask cut-off
    ivec4 u_uvSets;            // base colour, metallic-roughness, normal, occlusion
    ivec4 u_uvSets2;           // x emissive
    vec4 u_tileSize[2];
    vec4 u_terrainOrigin;
    vec4 u_dielectric;         // x reflectance at normal incidence (IOR), y specular factor, z IOR
    vec4 u_specularColor;
    vec4 u_clearcoat;          // x factor, y roughness
    vec4 u_sheen;              // rgb colour, a roughness
    vec4 u_transmission;       // x factor, y thickness, z attenuation distance (0: none)
    vec4 u_attenuationColor;
    vec4 u_iridescence;        // x factor, y film IOR, z film thickness (nm)
    vec4 u_anisotropy;         // x strength, y cos and z sin of the rotation
    vec4 u_uvTransform[10];    // per core texture, two rows of a 2 x 3 matrix
};
)";

// Needs MAX_INSTANCES and MORPH_TARGETS defined, MAX_JOINTS too when SKINNED, and kMeshBlocks
// ahead of it. A transform is three rows of a 3 x 4 matrix with the translation in w, so joint 5
// occupies u_joints[15] to [17]. Joint weights must sum to 1, or the blended transform changes the
// model's scale. Morphs are added before the transform, since their offsets are in model space,
// and their weights come from the object record even when skinned. For the mirror diag(-1,1,1) the
// cofactors are diag(1,-1,-1), and the sign turns them into diag(-1,1,1). Four morph targets use
// locations up to 15, the last that ES 3.0 guarantees.
inline constexpr const char* kMeshVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_tangent;
layout(location = 3) in vec2 a_uv0;
layout(location = 4) in vec2 a_uv1;
layout(location = 5) in vec4 a_color;
struct ObjectRecord {
    vec4 row0;
    vec4 row1;
    vec4 row2;
    vec4 morphWeights;
};
layout(std140) uniform Objects { ObjectRecord u_objects[MAX_INSTANCES]; };
#ifdef SKINNED
layout(location = 6) in uvec4 a_joints;
layout(location = 7) in vec4 a_weights;
layout(std140) uniform Joints { vec4 u_joints[MAX_JOINTS * 3]; };
#endif
#if MORPH_TARGETS > 0
layout(location = 8) in vec3 a_morphPosition0;
layout(location = 9) in vec3 a_morphNormal0;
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
out vec3 v_worldPosition;
out vec3 v_normal;
out vec4 v_tangent;
out vec2 v_uv0;
out vec2 v_uv1;
out vec4 v_color;
void main() {
    ObjectRecord object = u_objects[gl_InstanceID];
    vec4 r0 = object.row0;
    vec4 r1 = object.row1;
    vec4 r2 = object.row2;
#ifdef SKINNED
    // Blend the joints' rows: the skinned transform replaces the object's.
    ivec4 j = ivec4(a_joints) * 3;
    r0 = a_weights.x * u_joints[j.x] + a_weights.y * u_joints[j.y] + a_weights.z * u_joints[j.z] + a_weights.w * u_joints[j.w];
    r1 = a_weights.x * u_joints[j.x + 1] + a_weights.y * u_joints[j.y + 1] + a_weights.z * u_joints[j.z + 1] + a_weights.w * u_joints[j.w + 1];
    r2 = a_weights.x * u_joints[j.x + 2] + a_weights.y * u_joints[j.y + 2] + a_weights.z * u_joints[j.z + 2] + a_weights.w * u_joints[j.w + 2];
#endif
    vec3 position = a_position;
    vec3 normal = a_normal;
#if MORPH_TARGETS > 0
    vec4 mw = object.morphWeights;
    position += mw.x * a_morphPosition0;
    normal += mw.x * a_morphNormal0;
#endif
#if MORPH_TARGETS > 1
    position += mw.y * a_morphPosition1;
    normal += mw.y * a_morphNormal1;
#endif
#if MORPH_TARGETS > 2
    position += mw.z * a_morphPosition2;
    normal += mw.z * a_morphNormal2;
#endif
#if MORPH_TARGETS > 3
    position += mw.w * a_morphPosition3;
    normal += mw.w * a_morphNormal3;
#endif
    vec4 p = vec4(position, 1.0);
    vec3 world = vec3(dot(r0, p), dot(r1, p), dot(r2, p));
    v_worldPosition = world;
    gl_Position = u_viewProjection * vec4(world, 1.0);
#ifndef DEPTH_ONLY
    // Normals by the cofactor matrix (the inverse transpose up to its scale), whose sign
    // follows the determinant so that mirroring transforms keep normals outside.
    mat3 linear = mat3(r0.x, r1.x, r2.x, r0.y, r1.y, r2.y, r0.z, r1.z, r2.z);
    mat3 cofactor = mat3(cross(linear[1], linear[2]), cross(linear[2], linear[0]), cross(linear[0], linear[1]));
    float handedness = dot(linear[0], cofactor[0]) < 0.0 ? -1.0 : 1.0;
    v_normal = cofactor * normal * handedness;
    v_tangent = vec4(linear * a_tangent.xyz, a_tangent.w);
    v_uv0 = a_uv0;
    v_uv1 = a_uv1;
    v_color = a_color;
#elif defined(ALPHA_MASK)
    v_uv0 = a_uv0;
    v_uv1 = a_uv1;
    v_color = a_color;
#endif
}
)";

// Needs kCommon, kMeshBlocks and the sky lighting functions ahead of it. The order of layers
// matters: direct and ambient light first, then transmission replaces part of the diffuse, sheen
// and clear coat each dim what lies below, and emission comes last so that no layer dims it. Tone
// curve and encoding follow the full sum. The roughness floor of 0.04 keeps the GGX denominator
// above zero. Shadows use the geometric normal, so normal maps do not move the lookup. With three
// cascades ending at 10, 30 and 90, depth 20 picks cascade 1, and past 90 the surface is lit.
inline constexpr const char* kMeshFragment = R"(
precision highp float;
in vec3 v_worldPosition;
in vec3 v_normal;
in vec4 v_tangent;
in vec2 v_uv0;
in vec2 v_uv1;
in vec4 v_color;
uniform sampler2D u_baseColorTexture;
uniform sampler2D u_metallicRoughnessTexture;
uniform sampler2D u_normalTexture;
uniform sampler2D u_occlusionTexture;
uniform sampler2D u_emissiveTexture;
#ifdef TERRAIN
// Terrain: layer 0 is the base texture; layers 1..3 blend over it by the vertex weights
// (v_color.rgb). Texture coordinates come from the ground position and each layer's tile size.
uniform sampler2D u_layer1;
uniform sampler2D u_layer2;
uniform sampler2D u_layer3;
#endif
#ifdef RECEIVE_SHADOWS
uniform highp sampler2DArrayShadow u_shadowMap;
#endif
#ifdef TRANSMISSION
uniform sampler2D u_transmissionScene;  // the opaque scene behind, with its mip levels
#endif
#if !defined(DEPTH_ONLY)
out vec4 fragColor;
#endif
vec2 uvSet(int set) { return set == 1 ? v_uv1 : v_uv0; }
// The texture coordinates of core texture `slot` (0 base colour, 1 metallic-roughness,
// 2 normal, 3 occlusion, 4 emissive), KHR_texture_transform applied.
vec2 slotUv(int slot, int set) {
#ifdef TEXTURE_TRANSFORM
    vec3 uv = vec3(uvSet(set), 1.0);
    return vec2(dot(u_uvTransform[slot * 2].xyz, uv), dot(u_uvTransform[slot * 2 + 1].xyz, uv));
#else
    return uvSet(set);
#endif
}

vec4 baseColor() {
#ifdef TERRAIN
    vec2 ground = v_worldPosition.xz - u_terrainOrigin.xz;
    vec4 base = texture(u_baseColorTexture, ground / u_tileSize[0].xy);
    base = mix(base, texture(u_layer1, ground / u_tileSize[0].zw), v_color.r);
    base = mix(base, texture(u_layer2, ground / u_tileSize[1].xy), v_color.g);
    base = mix(base, texture(u_layer3, ground / u_tileSize[1].zw), v_color.b);
    return base * u_baseColorFactor;
#else
    vec4 base = u_baseColorFactor;
#ifdef BASE_COLOR_MAP
    base *= texture(u_baseColorTexture, slotUv(0, u_uvSets.x));
#endif
#ifdef VERTEX_COLORS
    base *= v_color;
#endif
    return base;
#endif
}

#if defined(CLEARCOAT) || defined(SPECULAR) || defined(PUNCTUAL_LIGHTS)
// GGX / Smith / Schlick specular of one light, reflectance f0 at normal incidence and f90 at
// grazing angles (KHR_materials_specular's factor lowers f90).
vec3 ggxSpecular(vec3 n, vec3 v, vec3 l, float roughness, vec3 f0, vec3 f90) {
    vec3 h = normalize(l + v);
    float nl = clamp(dot(n, l), 0.0, 1.0);
    float nv = clamp(abs(dot(n, v)), 1e-4, 1.0);
    float nh = clamp(dot(n, h), 0.0, 1.0);
    float vh = clamp(dot(v, h), 0.0, 1.0);
    float a = roughness * roughness;
    float a2 = a * a;
    float dd = nh * nh * (a2 - 1.0) + 1.0;
    float D = a2 / (PI * dd * dd);
    float k = a * 0.5;
    float G = (nl / (nl * (1.0 - k) + k)) * (nv / (nv * (1.0 - k) + k));
    vec3 F = f0 + (f90 - f0) * pow(1.0 - vh, 5.0);
    return D * G * F / max(4.0 * nl * nv, 1e-4);
}
// The sky's specular light on a lobe of `roughness` (split sum, single scattering).
vec3 ambientSpecular(vec3 n, vec3 v, float nv, vec3 f0, vec3 f90, float roughness) {
    vec3 radiance = textureLod(u_iblSpecular, iblTurn(reflect(-v, n)), roughness * u_environment.x).rgb;
    vec2 brdfUv = (vec2(nv, roughness) * (IBL_BRDF_SIZE - 1.0) + 0.5) / IBL_BRDF_SIZE;
    vec2 dfg = texture(u_iblBrdf, brdfUv).rg;
    return (f0 * dfg.x + f90 * dfg.y) * radiance;
}
#endif

#ifdef IRIDESCENCE
// A thin film over the surface (KHR_materials_iridescence): the Fresnel reflectance of the
// film between air and the base, its two interfaces' reflections interfering over the
// optical path difference; the interference is evaluated in the CIE XYZ spectral
// sensitivity's Gaussian fit (Belcour and Barla, 2017) and brought to linear Rec. 709.
vec3 filmSensitivity(float opd, vec3 shift) {
    float phase = 2.0 * PI * opd * 1.0e-9;
    vec3 val = vec3(5.4856e-13, 4.4201e-13, 5.2481e-13);
    vec3 pos = vec3(1.6810e+06, 1.7953e+06, 2.2084e+06);
    vec3 var = vec3(4.3278e+09, 9.3046e+09, 6.6121e+09);
    vec3 xyz = val * sqrt(2.0 * PI * var) * cos(pos * phase + shift) * exp(-phase * phase * var);
    xyz.x += 9.7470e-14 * sqrt(2.0 * PI * 4.5282e+09) * cos(2.2399e+06 * phase + shift[0]) * exp(-4.5282e+09 * phase * phase);
    xyz /= 1.0685e-7;
    const mat3 xyzToRec709 = mat3(3.2404542, -0.9692660, 0.0556434, -1.5371385, 1.8760108, -0.2040259,
                                  -0.4985314, 0.0415560, 1.0572252);
    return xyzToRec709 * xyz;
}
vec3 iorToF0(vec3 transmitted, float incident) {
    vec3 r = (transmitted - incident) / (transmitted + incident);
    return r * r;
}
float iorToF0(float transmitted, float incident) {
    float r = (transmitted - incident) / (transmitted + incident);
    return r * r;
}
vec3 filmFresnel(float cosTheta1, float filmIor, float thickness, vec3 baseF0) {
    // A vanishing film leaves the base as it is.
    float eta2 = mix(1.0, filmIor, smoothstep(0.0, 0.03, thickness));
    float sin2Theta2 = (1.0 / (eta2 * eta2)) * (1.0 - cosTheta1 * cosTheta1);
    float cos2Theta2 = 1.0 - sin2Theta2;
    if (cos2Theta2 < 0.0) return vec3(1.0);  // total internal reflection
    float cosTheta2 = sqrt(cos2Theta2);
    float r0 = iorToF0(eta2, 1.0);
    float r12 = r0 + (1.0 - r0) * pow(1.0 - cosTheta1, 5.0);
    float t121 = 1.0 - r12;
    float phi12 = eta2 < 1.0 ? PI : 0.0;
    float phi21 = PI - phi12;
    vec3 sqrtF0 = sqrt(clamp(baseF0, vec3(0.0), vec3(0.9999)));
    vec3 baseIor = (1.0 + sqrtF0) / (1.0 - sqrtF0);
    vec3 r1 = iorToF0(baseIor, eta2);
    vec3 r23 = r1 + (1.0 - r1) * pow(1.0 - cosTheta2, 5.0);
    vec3 phi23 = vec3(baseIor.r < eta2 ? PI : 0.0, baseIor.g < eta2 ? PI : 0.0, baseIor.b < eta2 ? PI : 0.0);
    float opd = 2.0 * eta2 * thickness * cosTheta2;
    vec3 phi = vec3(phi21) + phi23;
    vec3 r123 = clamp(r12 * r23, 1e-5, 0.9999);
    vec3 sqrtR123 = sqrt(r123);
    vec3 rs = t121 * t121 * r23 / (1.0 - r123);
    vec3 result = r12 + rs;
    vec3 cm = rs - t121;
    for (int m = 1; m <= 2; ++m) {
        cm *= sqrtR123;
        result += cm * 2.0 * filmSensitivity(float(m) * opd, float(m) * phi);
    }
    return max(result, vec3(0.0));
}
#endif

#ifdef PUNCTUAL_LIGHTS
// The lights besides the main one (KHR_lights_punctual): directional, point and spot, with
// the inverse-square falloff cut smoothly at the range and the spot's smooth cone.
vec3 punctualLights(vec3 n, vec3 v, float nv, vec3 diffuseColor, vec3 f0, vec3 f90, float roughness) {
    vec3 sum = vec3(0.0);
    for (int i = 0; i < int(u_punctualCount.x); ++i) {
        vec4 p0 = u_punctual[i * 4];
        vec4 p1 = u_punctual[i * 4 + 1];
        vec4 p2 = u_punctual[i * 4 + 2];
        vec3 l;
        float falloff = 1.0;
        if (p1.w < 0.5) {
            l = -p2.xyz;
        } else {
            vec3 d = p0.xyz - v_worldPosition;
            float d2 = max(dot(d, d), 1e-8);
            l = d * inversesqrt(d2);
            falloff = 1.0 / d2;
            if (p0.w > 0.0) {
                float r = d2 / (p0.w * p0.w);
                falloff *= clamp(1.0 - r * r, 0.0, 1.0);
            }
            if (p1.w > 1.5) {
                float cd = dot(p2.xyz, -l);
                float t = clamp((cd - p2.w) / max(u_punctual[i * 4 + 3].x - p2.w, 1e-4), 0.0, 1.0);
                falloff *= t * t;
            }
        }
        float nl = clamp(dot(n, l), 0.0, 1.0);
        if (nl <= 0.0 || falloff <= 0.0) continue;
        float vh = clamp(dot(v, normalize(l + v)), 0.0, 1.0);
        vec3 F = f0 + (f90 - f0) * pow(1.0 - vh, 5.0);
        sum += ((1.0 - F) * diffuseColor / PI + ggxSpecular(n, v, l, roughness, f0, f90)) * p1.rgb * (nl * falloff);
    }
    return sum;
}
#endif

#ifdef RECEIVE_SHADOWS
// The directional light's visibility: the cascade by view depth, a normal offset of about a
// texel against acne, and 3x3 taps of the hardware 2x2 comparison filter (soft edges).
float shadowVisibility(vec3 n, vec3 l) {
    float depth = dot(v_worldPosition - u_cameraPosition.xyz, u_cameraForward.xyz);
    int cascades = int(u_shadow.x);
    int c = 0;
    for (int i = 0; i < 3; ++i) {
        if (i + 1 < cascades && depth > u_cascadeEnds[i]) c = i + 1;
    }
    if (depth > u_cascadeEnds[c]) return 1.0;
    float nl = clamp(dot(n, l), 0.0, 1.0);
    vec3 p = v_worldPosition + n * (u_cascadeTexel[c] * (0.6 + 1.4 * (1.0 - nl)));
    vec4 s = u_shadowMatrices[c] * vec4(p, 1.0);
    vec3 coord = s.xyz / s.w;
    if (coord.z >= 1.0) return 1.0;
    vec2 texel = 1.0 / vec2(textureSize(u_shadowMap, 0).xy);
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            lit += texture(u_shadowMap, vec4(coord.xy + vec2(float(x), float(y)) * texel, float(c), coord.z));
        }
    }
    lit /= 9.0;
    float fade = clamp((depth - u_shadow.z) / max(u_shadow.w - u_shadow.z, 1e-4), 0.0, 1.0);
    return mix(1.0, lit, u_shadow.y * (1.0 - fade));
}
#endif

void main() {
#if defined(DEPTH_ONLY) || defined(CONTACT)
#ifdef ALPHA_MASK
    if (baseColor().a < u_alpha.x) discard;
#endif
#ifdef CONTACT
    // Darkness of the ground under this point: full where the model touches it.
    float height = v_worldPosition.y - u_contact.x;
    fragColor = vec4(1.0 - clamp(height / max(u_contact.y, 1e-4), 0.0, 1.0), 0.0, 0.0, 1.0);
#endif
#else
    vec4 base = baseColor();
#ifdef ALPHA_MASK
    if (base.a < u_alpha.x) discard;
#endif
#ifdef ALPHA_BLEND
    float alpha = base.a;
#else
    float alpha = 1.0;
#endif
#ifdef UNLIT
    fragColor = vec4(linearToSrgb(base.rgb), alpha);
#else
    vec3 n = normalize(v_normal) * (gl_FrontFacing ? 1.0 : -1.0);
#ifdef NORMAL_MAP
    {
        vec3 t;
        vec3 b;
        vec2 uv = slotUv(2, u_uvSets.z);
#ifdef TANGENTS
        t = normalize(v_tangent.xyz);
        b = cross(n, t) * v_tangent.w;
#else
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
#endif
        vec3 tn = texture(u_normalTexture, uv).xyz * 2.0 - 1.0;
        tn.xy *= u_surface.z;
        n = normalize(mat3(t, b, n) * tn);
    }
#endif
    float metallic = u_surface.x;
    float roughness = u_surface.y;
#ifdef METALLIC_ROUGHNESS_MAP
    vec4 mr = texture(u_metallicRoughnessTexture, slotUv(1, u_uvSets.y));
    metallic *= mr.b;
    roughness *= mr.g;
#endif
    metallic = clamp(metallic, 0.0, 1.0);
    roughness = clamp(roughness, 0.04, 1.0);
    float ao = 1.0;
#ifdef OCCLUSION_MAP
    ao = mix(1.0, texture(u_occlusionTexture, slotUv(3, u_uvSets.w)).r, u_surface.w);
#endif
    vec3 v = normalize(u_cameraPosition.xyz - v_worldPosition);
    float nv = clamp(abs(dot(n, v)), 1e-4, 1.0);
    // Dielectric reflectance from the IOR (0.04 at glTF's default 1.5), coloured and scaled
    // by KHR_materials_specular.
    vec3 dielectricF0 = vec3(u_dielectric.x);
#ifdef SPECULAR
    dielectricF0 = min(dielectricF0 * u_specularColor.rgb, vec3(1.0)) * u_dielectric.y;
#endif
    vec3 f0 = mix(dielectricF0, base.rgb, metallic);
    vec3 diffuseColor = base.rgb * (1.0 - metallic);
#ifdef IRIDESCENCE
    // The film's reflectance at the view angle takes the place of the base's, by its factor.
    f0 = mix(f0, filmFresnel(nv, u_iridescence.y, u_iridescence.z, f0), u_iridescence.x);
#endif

    // One directional light: GGX / Smith / Schlick.
    vec3 l = normalize(u_lightDirection.xyz);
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
#ifdef SPECULAR
    vec3 f90 = mix(vec3(u_dielectric.y), vec3(1.0), metallic);
#else
    vec3 f90 = vec3(1.0);
#endif
    vec3 F = f0 + (f90 - f0) * pow(1.0 - vh, 5.0);
    vec3 specular = D * G * F / max(4.0 * nl * nv, 1e-4);
#ifdef ANISOTROPY
    // Anisotropic GGX (KHR_materials_anisotropy): roughness stretched along the direction the
    // rotation turns the tangent to, by the strength; the sky's reflection taken about a
    // normal bent towards that direction.
    vec3 anisoT;
    {
#ifdef TANGENTS
        vec3 t = normalize(v_tangent.xyz - n * dot(n, v_tangent.xyz));
        vec3 b = cross(n, t) * v_tangent.w;
#else
        vec3 dp1 = dFdx(v_worldPosition);
        vec3 dp2 = dFdy(v_worldPosition);
        vec2 duv1 = dFdx(v_uv0);
        vec2 duv2 = dFdy(v_uv0);
        vec3 t = normalize(cross(dp2, n) * duv1.x + cross(n, dp1) * duv2.x + vec3(1e-8));
        vec3 b = cross(n, t);
#endif
        anisoT = normalize(t * u_anisotropy.y + b * u_anisotropy.z);
    }
    vec3 anisoB = normalize(cross(n, anisoT));
    {
        float s = u_anisotropy.x;
        float at = mix(a, 1.0, s * s);
        float ab = a;
        float th = dot(anisoT, h), bh = dot(anisoB, h);
        float f2 = (th * th) / (at * at) + (bh * bh) / (ab * ab) + nh * nh;
        float Da = 1.0 / (PI * at * ab * f2 * f2);
        float Va = 0.5 / max(nl * length(vec3(at * dot(anisoT, v), ab * dot(anisoB, v), nv)) +
                             nv * length(vec3(at * dot(anisoT, l), ab * dot(anisoB, l), nl)), 1e-4);
        specular = Da * Va * F;
    }
    vec3 grain = cross(anisoB, v);
    float bend = 1.0 - u_anisotropy.x * (1.0 - roughness);
    vec3 reflectNormal = normalize(mix(cross(grain, anisoB), n, bend * bend * bend * bend));
#else
    vec3 reflectNormal = n;
#endif
    float visibility = 1.0;
#ifdef RECEIVE_SHADOWS
    if (nl > 0.0) visibility = shadowVisibility(normalize(v_normal) * (gl_FrontFacing ? 1.0 : -1.0), l);
#endif
    vec3 direct = ((1.0 - F) * diffuseColor / PI + specular) * u_lightColor.rgb * nl * visibility;
#ifdef PUNCTUAL_LIGHTS
    direct += punctualLights(n, v, nv, diffuseColor, f0, f90, roughness);
#endif

    // Image-based light from the sky (kAmbientLight, ibl_shaders.h).
#ifdef SPECULAR
    // The split sum with its grazing reflectance: specular scaled, the diffuse given what it leaves.
    vec3 ambientSpec = ambientSpecular(n, v, nv, f0, f90, roughness);
    vec3 ambient = (ambientSpec + diffuseColor * (1.0 - max(max(f0.r, f0.g), f0.b)) * iblIrradiance(iblTurn(n))) * ao * u_environment.y;
#else
    vec3 ambient = ambientLight(reflectNormal, v, nv, diffuseColor, f0, roughness) * ao * u_environment.y;
#endif

    vec3 emissive = u_emissiveFactor.rgb;
#ifdef EMISSIVE_MAP
    emissive *= texture(u_emissiveTexture, slotUv(4, u_uvSets2.x)).rgb;
#endif
    vec3 color = direct + ambient;
#ifdef TRANSMISSION
    {
        // Thin-walled transmission (KHR_materials_transmission): light from the opaque scene
        // straight behind, blurred by the roughness (a coarser level of the scene's copy; an
        // IOR of 1 keeps it sharp), tinted by the base colour and, with KHR_materials_volume,
        // attenuated over the thickness; it takes the place of that share of the diffuse.
        vec2 screen = (gl_FragCoord.xy - u_viewport.xy) / u_viewport.zw;
        float spread = roughness * clamp(u_dielectric.z * 2.0 - 2.0, 0.0, 1.0);
        float lod = log2(max(u_viewport.z, u_viewport.w)) * spread;
        vec3 behind = srgbToLinear(textureLod(u_transmissionScene, screen, lod).rgb);
        vec3 transmitted = behind * base.rgb;
#ifdef VOLUME
        if (u_transmission.z > 0.0) transmitted *= pow(u_attenuationColor.rgb, vec3(u_transmission.y / u_transmission.z));
#endif
        vec3 dielectricSpecularF = f0 + (f90 - f0) * pow(1.0 - nv, 5.0);
        float share = u_transmission.x * (1.0 - metallic);
        color += share * ((1.0 - dielectricSpecularF) * transmitted - diffuseColor * (u_lightColor.rgb * nl * visibility / PI + iblIrradiance(iblTurn(n)) * ao * u_environment.y));
    }
#endif
#ifdef SHEEN
    {
        // Sheen (KHR_materials_sheen): the Charlie distribution with Neubelt's visibility;
        // the layer below loses what the sheen reflects (its albedo, about 0.16 of its colour
        // at moderate roughness).
        float sr = clamp(u_sheen.a, 0.07, 1.0);
        float sa = sr * sr;
        float invA = 1.0 / sa;
        float sin2h = max(1.0 - nh * nh, 0.0078125);
        float Dc = (2.0 + invA) * pow(sin2h, invA * 0.5) / (2.0 * PI);
        float Vc = 1.0 / max(4.0 * (nl + nv - nl * nv), 1e-4);
        vec3 sheenDirect = u_sheen.rgb * Dc * Vc * u_lightColor.rgb * nl * visibility;
        vec3 sheenAmbient = u_sheen.rgb * iblIrradiance(iblTurn(n)) * (0.16 + 0.2 * sr) * ao * u_environment.y;
        float scale = 1.0 - max(max(u_sheen.r, u_sheen.g), u_sheen.b) * (0.16 + 0.2 * sr);
        color = color * scale + sheenDirect + sheenAmbient;
    }
#endif
#ifdef CLEARCOAT
    {
        // A clear coat (KHR_materials_clearcoat) over the material: IOR 1.5, its own roughness,
        // on the geometry's normal; what it reflects the layer below does not receive.
        vec3 cn = normalize(v_normal) * (gl_FrontFacing ? 1.0 : -1.0);
        float cnv = clamp(abs(dot(cn, v)), 1e-4, 1.0);
        float cr = clamp(u_clearcoat.y, 0.04, 1.0);
        float coatF = 0.04 + 0.96 * pow(1.0 - cnv, 5.0);
        float cnl = clamp(dot(cn, l), 0.0, 1.0);
        vec3 coat = ggxSpecular(cn, v, l, cr, vec3(0.04), vec3(1.0)) * u_lightColor.rgb * cnl * visibility +
                    ambientSpecular(cn, v, cnv, vec3(0.04), vec3(1.0), cr) * u_environment.y;
        color = color * (1.0 - u_clearcoat.x * coatF) + u_clearcoat.x * coat;
    }
#endif
    color += emissive;
    fragColor = vec4(linearToSrgb(toneMapNeutral(color)), alpha);
#endif
#endif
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

// Runs with kFullScreenVertex, which supplies v_ndc, and needs kCommon ahead of it. The pixel is
// unprojected at the near and far planes and the difference is the view ray, so no camera position
// is needed and an orthographic view works too. Both points are divided by w before the
// subtraction; the ray's length does not matter because dirToEquirect normalizes it. A ray along
// +Z with rotation 0.25 reads u = 0.75, v = 0.5. The rotation can push u outside 0 to 1, so the
// texture has to repeat horizontally. Exposure scales linear light, hence its place before the
// tone curve.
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

// A picture over a rectangle of the viewport: a camera's background. u_rect: the
// rectangle in clip coordinates (xy lower-left, zw upper-right); u_uv: the picture's part
// shown (xy at the upper-left corner, zw at the lower-right; v = 0 is the picture's top).
inline constexpr const char* kPictureVertex = R"(
uniform vec4 u_rect;
uniform vec4 u_uv;
out vec2 v_uv;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    gl_Position = vec4(mix(u_rect.xy, u_rect.zw, corner), 0.0, 1.0);
    v_uv = vec2(mix(u_uv.x, u_uv.z, corner.x), mix(u_uv.w, u_uv.y, corner.y));
}
)";

// Each branch ends in encoded values, which is what the frame target stores, so u_encoding must
// match how the texture was made. Encoding twice would wash the picture out: linear 0.5 encodes to
// about 0.74, and a second pass would give about 0.87. Any value other than 0 or 1 takes the grey
// branch, which copies red to all three channels because a one-channel texture samples as zero in
// green and blue. The picture skips the tone curve, so its colours stay as supplied, and alpha is
// fixed at 1. Needs kCommon ahead of it for linearToSrgb.
inline constexpr const char* kPictureFragment = R"(
precision mediump float;
in vec2 v_uv;
uniform sampler2D u_picture;
uniform int u_encoding;  // 0: an sRGB texture (decoded by the sampler), 1: encoded values, 2: one grey channel
out vec4 fragColor;
void main() {
    vec4 t = texture(u_picture, v_uv);
    if (u_encoding == 0) fragColor = vec4(linearToSrgb(t.rgb), 1.0);
    else if (u_encoding == 1) fragColor = vec4(t.rgb, 1.0);
    else fragColor = vec4(t.rrr, 1.0);
}
)";

// Contact shadow: a 9-tap Gaussian along u_step (in texture coordinates) of the darkness
// map, and the quad laying the blurred map on the ground under the model.
inline constexpr const char* kBlurFragment = R"(
precision mediump float;
in vec2 v_ndc;
uniform sampler2D u_source;
uniform vec2 u_step;
out vec4 fragColor;
void main() {
    vec2 uv = v_ndc * 0.5 + 0.5;
    const float w[5] = float[5](0.2270270270, 0.1945945946, 0.1216216216, 0.0540540541, 0.0162162162);
    float sum = texture(u_source, uv).r * w[0];
    for (int i = 1; i < 5; ++i) {
        sum += (texture(u_source, uv + u_step * float(i)).r + texture(u_source, uv - u_step * float(i)).r) * w[i];
    }
    fragColor = vec4(sum, 0.0, 0.0, 1.0);
}
)";

// Draws without vertex buffers as a strip of four: gl_VertexID 0 to 3 gives the corners (0,0),
// (1,0), (0,1), (1,1). The last two footprint values are half sizes, so a footprint of (2, 5, 1,
// 3) spans x 1 to 3 and z 2 to 8. The corner is also the texture coordinate, so the darkness map
// must be laid out with u growing along +x and v along +z, or the shadow comes out mirrored.
// u_viewProjection is a plain uniform here; kMeshBlocks declares the same name inside a block, so
// the two texts cannot be joined in one shader.
inline constexpr const char* kGroundShadowVertex = R"(
uniform mat4 u_viewProjection;
uniform vec4 u_footprint;  // centre x, z and half sizes along x, z
uniform float u_height;
out vec2 v_uv;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 xz = u_footprint.xy + (corner * 2.0 - 1.0) * u_footprint.zw;
    v_uv = corner;
    gl_Position = u_viewProjection * vec4(xz.x, u_height, xz.y, 1.0);
}
)";

inline constexpr const char* kGroundShadowFragment = R"(
precision mediump float;
in vec2 v_uv;
uniform sampler2D u_map;
uniform float u_opacity;
out vec4 fragColor;
void main() {
    fragColor = vec4(0.0, 0.0, 0.0, texture(u_map, v_uv).r * u_opacity);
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

// The vertex colour is a tint in encoded values, so a sprite is encoded before the tint multiplies
// it. For linear 0.5 and a tint of 0.5 this gives about 0.37, while tinting first and encoding
// after would give about 0.54. Glyphs take their colour from the vertex alone and the atlas only
// scales alpha: coverage 0.5 with vertex alpha 0.5 gives 0.25. Any u_coverage other than 1 or 2 is
// treated as an sRGB sprite. Colour is not multiplied by alpha here, so textures with straight
// alpha need source-alpha blending. Needs kCommon ahead of it for linearToSrgb.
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
