#!/usr/bin/env python3
"""Writes the generated seeds of fuzz/corpus/: valid small files whose numbers are pushed to
the edges (0, -1, 2^31, 2^32, 2^64 - 4, huge counts), and each hostile input the loaders
once mishandled, kept as a regression seed (regress_*). Run from the repository root;
the output is committed, so the fuzzers need nothing else."""
import json, struct, zlib, io, os

def gltf_seed(doc):  # control byte 0: the JSON form
    return b"\x00" + json.dumps(doc, separators=(",", ":")).encode()

def base_doc():
    # One triangle with indices, a texture through a bufferView image, a skin and a clip.
    return {
        "asset": {"version": "2.0"},
        "buffers": [{"uri": "b.bin", "byteLength": 4096}],
        "bufferViews": [
            {"buffer": 0, "byteOffset": 0, "byteLength": 36},
            {"buffer": 0, "byteOffset": 36, "byteLength": 6},
            {"buffer": 0, "byteOffset": 64, "byteLength": 64},
            {"buffer": 0, "byteOffset": 128, "byteLength": 24, "byteStride": 12},
        ],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"},
            {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"},
            {"bufferView": 2, "componentType": 5126, "count": 1, "type": "MAT4"},
            {"bufferView": 3, "componentType": 5126, "count": 2, "type": "SCALAR"},
        ],
        "images": [{"bufferView": 2, "mimeType": "image/png"}],
        "textures": [{"source": 0}],
        "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0}]}],
        "skins": [{"joints": [1], "inverseBindMatrices": 2}],
        "animations": [{"samplers": [{"input": 3, "output": 3}], "channels": [{"sampler": 0, "target": {"node": 1, "path": "scale"}}]}],
        "nodes": [{"mesh": 0, "skin": 0, "children": [1]}, {}],
        "scenes": [{"nodes": [0]}],
    }

edges = [0, -1, 1, 255, 65535, 2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**63, 2**64 - 4, 10**12]
fields = [("bufferViews", 0, "byteOffset"), ("bufferViews", 0, "byteLength"), ("bufferViews", 3, "byteStride"),
          ("bufferViews", 2, "byteOffset"), ("bufferViews", 2, "byteLength"), ("accessors", 0, "count"),
          ("accessors", 0, "byteOffset"), ("accessors", 1, "count"), ("accessors", 2, "bufferView"),
          ("buffers", 0, "byteLength"), ("nodes", 0, "mesh"), ("nodes", 0, "skin")]

def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)

g = "fuzz/corpus/gltf"
write(g, "mutated_base", gltf_seed(base_doc()))
for i, (array, index, key) in enumerate(fields):
    for j, value in enumerate(edges[i % 3::3]):
        doc = base_doc()
        doc[array][index][key] = value
        write(g, f"mutated_{array}_{index}_{key}_{j}", gltf_seed(doc))

# Regression seeds: the hostile inputs, small.
doc = base_doc(); doc["accessors"][0]["byteOffset"] = 2**64 - 4
write(g, "regress_accessor_offset_wraps", gltf_seed(doc))
doc = base_doc(); doc["bufferViews"][0]["byteOffset"] = 2**64 - 12
write(g, "regress_view_offset_wraps", gltf_seed(doc))
doc = base_doc(); doc["bufferViews"][2]["byteOffset"] = 4000000
write(g, "regress_image_view_outside", gltf_seed(doc))
write(g, "regress_deep_extras", b"\x00" + b'{"asset":{"version":"2.0"},"extras":' + b"[" * 5000 + b"]" * 5000 + b"}")
doc = base_doc(); doc["accessors"].append({"componentType": 5126, "count": 4000000, "type": "VEC3"})
doc["meshes"][0]["primitives"] = [{"attributes": {"POSITION": 4, "NORMAL": 4}} for _ in range(16)]
write(g, "regress_zero_accessors", gltf_seed(doc))
doc = base_doc(); doc["nodes"] = [{"children": [i + 1]} for i in range(1999)] + [{}]; doc["scenes"] = [{"nodes": [0]}]
del doc["skins"]; del doc["animations"]
write(g, "regress_node_chain", gltf_seed(doc))

# A normal-mapped fan without normals or tangents: flat normals, then tangents, are made.
import base64, math
ring = [(0.0, 0.0, 0.0)] + [(math.cos(a * math.pi / 3), math.sin(a * math.pi / 3), 0.1 * a) for a in range(7)]
blob = b"".join(struct.pack("<3f", *v) for v in ring) + b"".join(struct.pack("<2f", v[0] * 0.5 + 0.5, 0.5 - v[1] * 0.5) for v in ring)
def png_pixel():
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(b"\x00\x80\x80\xff")) + chunk(b"IEND", b"")
pixel = png_pixel()
doc = {
    "asset": {"version": "2.0"},
    "buffers": [{"uri": "data:application/octet-stream;base64," + base64.b64encode(blob + pixel).decode(), "byteLength": len(blob) + len(pixel)}],
    "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 96}, {"buffer": 0, "byteOffset": 96, "byteLength": 64},
                    {"buffer": 0, "byteOffset": 160, "byteLength": len(pixel)}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 8, "type": "VEC3"},
                  {"bufferView": 1, "componentType": 5126, "count": 8, "type": "VEC2"}],
    "images": [{"bufferView": 2, "mimeType": "image/png"}],
    "textures": [{"source": 0}],
    "materials": [{"normalTexture": {"index": 0}}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "material": 0, "mode": 6}]}],
    "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}],
}
write(g, "normal_mapped_fan", gltf_seed(doc))

# Templates: imports repeated, deep JSON.
t = "fuzz/corpus/object_template"
write(t, "regress_repeated_imports", json.dumps({"children": [{"gltf": "Tri.gltf"}] * 400}).encode())
write(t, "regress_deep_json", b'{"components":[{"type":"MeshFilter","mesh":' + b"[" * 5000 + b"]" * 5000 + b"}]}")
write(t, "regress_unnamed_root", b'{"children":[{}]}')

# Packages (plain form, control byte 0x80): damaged data, lying directory records.
def zip_bytes(entries):
    import zipfile
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data, deflate in entries:
            z.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED)
    return bytearray(out.getvalue())

p = "fuzz/corpus/asset_package"
ok = zip_bytes([("a.png", b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\2\0\0\0\2\x08\x06\0\0\0" + b"x" * 64, False),
                ("t.objt", b'{"name":"t","children":[{}]}', True), ("c.ogg", b"OggS" + b"\0" * 60, False)])
write(p, "valid", bytes(ok))
bad = bytearray(ok); bad[60] ^= 1
write(p, "regress_crc_damaged", bytes(bad))
cd = ok.rfind(b"PK\x01\x02")
big = bytearray(ok); big[cd + 24:cd + 28] = struct.pack("<I", 0x40000000)
write(p, "regress_declares_1gib", bytes(big))
wrap = bytearray(ok); first = ok.find(b"PK\x01\x02"); wrap[first + 42:first + 46] = struct.pack("<I", 0xFFFFFFF0)
write(p, "regress_local_offset_wraps", bytes(wrap))

# Radiance HDR pictures: each scanline form (run-length, flat, the old repeat form), the
# flipped orientations, CR LF header lines, and runs that reach past their row.
h = "fuzz/corpus/hdr_picture"
def hdr(resolution, rows, head=b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n"):
    return head + resolution + b"\n" + b"".join(rows)
def rle_row(width, channels):  # channels: four lists of (run, value) pairs
    out = bytes([2, 2, width >> 8, width & 0xFF])
    for runs in channels:
        for count, value in runs:
            out += bytes([128 + count, value])
    return out
write(h, "rle_8x2", hdr(b"-Y 2 +X 8", [rle_row(8, [[(8, 200)], [(4, 100), (4, 50)], [(8, 10)], [(8, 128)]])] * 2))
write(h, "old_repeat_3x1", hdr(b"-Y 1 +X 3", [bytes([64, 32, 16, 129, 1, 1, 1, 2])]))
write(h, "bottom_up_right_to_left", hdr(b"+Y 2 -X 2", [bytes([255, 0, 0, 129, 0, 255, 0, 129]), bytes([0, 0, 255, 129, 9, 9, 9, 0])]))
write(h, "crlf_header", hdr(b"-Y 1 +X 1\r", [bytes([1, 2, 3, 140])], head=b"#?RGBE\r\nEXPOSURE=2.0\r\n\r\n"))
write(h, "run_past_row", hdr(b"-Y 1 +X 8", [bytes([2, 2, 0, 8, 128 + 9, 1])]))
write(h, "repeat_past_row", hdr(b"-Y 1 +X 2", [bytes([5, 5, 5, 130]) + bytes([1, 1, 1, 255]) * 6]))
