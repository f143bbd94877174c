/*
 * Keeps linked program binaries in one process-wide store and gives them back to later GL
 * contexts. programKey hashes the driver strings and both sources, loadCachedProgram tries the
 * entry under that key, and noteBuiltProgram records a program that had to be linked from source.
 * The binary itself is fetched only in storeProgramBinaries, which has to run while the context
 * that made the notes is current and its programs still exist. The store's mutex guards the
 * entries, the notes, the counts and the byte total, which moves with each entry added or dropped.
 */
#include "platform/render/program_cache.h"

#include <EGL/egl.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmo::render {
namespace {

// Two independent 64-bit hashes of the same bytes: a wrong program would need both to collide.
struct Hash128 {
    uint64_t a = 0xcbf29ce484222325ull;  // FNV-1a
    uint64_t b = 0x9e3779b97f4a7c15ull;  // a multiply-rotate mix
    // The parts go one after another into the same state, so their order matters. Without the
    // length step at the end, the sources "ab" and "c" would give the same key as "a" and "bc".
    void add(std::string_view bytes) {
        for (const char c : bytes) {
            const auto u = static_cast<uint8_t>(c);
            a = (a ^ u) * 0x100000001b3ull;
            b = ((b ^ u) * 0xff51afd7ed558ccdull);
            b = (b << 31) | (b >> 33);
        }
        // Lengths too, so that the boundary between the parts counts.
        a = (a ^ bytes.size()) * 0x100000001b3ull;
        b = ((b ^ bytes.size()) * 0xc4ceb9fe1a85ec53ull);
    }
};

// glGetString returns null when it fails, and building a string_view from a null pointer is
// undefined, so that case becomes an empty view.
std::string_view glText(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text != nullptr ? std::string_view(text) : std::string_view();
}

struct KeyHash {
    size_t operator()(const ProgramKey& k) const { return static_cast<size_t>(k.a ^ (k.b * 31)); }
};

struct Entry {
    GLenum format = 0;
    std::vector<uint8_t> binary;
};

struct Note {
    void* context = nullptr;
    GLuint program = 0;
    ProgramKey key;
};

struct Store {
    std::mutex mutex;
    std::unordered_map<ProgramKey, Entry, KeyHash> entries;
    size_t bytes = 0;
    std::vector<Note> notes;
    ProgramCacheStats counts;
};

void* currentContext() { return eglGetCurrentContext(); }

Store& shared() {
    static Store s;
    return s;
}

}  // namespace

ProgramKey programKey(const std::string& vertex, const std::string& fragment) {
    Hash128 h;
    h.add(glText(GL_RENDERER));
    h.add(glText(GL_VERSION));
    h.add(vertex);
    h.add(fragment);
    return {h.a, h.b};
}

bool loadCachedProgram(GLuint program, const ProgramKey& key) {
    Store& s = shared();
    Entry entry;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.entries.find(key);
        if (it == s.entries.end()) return false;
        // Copied under the lock because the GL calls below run without it, and another thread may
        // drop or replace the entry meanwhile.
        entry = it->second;
    }
    GLint formatCount = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formatCount);
    std::vector<GLint> formats(static_cast<size_t>(std::max(formatCount, 0)));
    if (!formats.empty()) glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, formats.data());
    // glProgramBinary raises an error for a format the driver does not list, so such a binary is
    // not tried: linked stays 0 and the entry is dropped as refused.
    const bool known = std::find(formats.begin(), formats.end(), static_cast<GLint>(entry.format)) != formats.end();
    GLint linked = 0;
    if (known) {
        glProgramBinary(program, entry.format, entry.binary.data(), static_cast<GLsizei>(entry.binary.size()));
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
    }
    std::lock_guard lock(s.mutex);
    if (linked) {
        ++s.counts.loaded;
        return true;
    }
    ++s.counts.refused;
    // Looked up again because the lock was released in between, so the first iterator may no
    // longer be valid.
    auto it = s.entries.find(key);
    if (it != s.entries.end()) {
        s.bytes -= it->second.binary.size();
        s.entries.erase(it);
    }
    // A program glProgramBinary failed on holds no executable; the caller links it from source.
    while (glGetError() != GL_NO_ERROR) {
    }
    return false;
}

void noteBuiltProgram(GLuint program, const ProgramKey& key) {
    Store& s = shared();
    std::lock_guard lock(s.mutex);
    ++s.counts.compiled;
    s.notes.push_back({currentContext(), program, key});
}

void storeProgramBinaries() {
    Store& s = shared();
    void* context = currentContext();
    std::vector<Note> mine;
    {
        std::lock_guard lock(s.mutex);
        // Gathers this context's notes at the tail, so that one range can be copied out and
        // erased. With the notes in a local list, the GL calls below need no lock.
        const auto others = std::partition(s.notes.begin(), s.notes.end(), [&](const Note& n) { return n.context != context; });
        mine.assign(others, s.notes.end());
        s.notes.erase(others, s.notes.end());
    }
    for (const Note& note : mine) {
        GLint length = 0;
        glGetProgramiv(note.program, GL_PROGRAM_BINARY_LENGTH, &length);
        // A length of 0 means the driver has no binary to give. The note is already gone, so the
        // program is not tried again.
        if (length <= 0) continue;
        Entry entry;
        entry.binary.resize(static_cast<size_t>(length));
        GLsizei written = 0;
        glGetProgramBinary(note.program, length, &written, &entry.format, entry.binary.data());
        entry.binary.resize(static_cast<size_t>(std::max(written, 0)));
        std::lock_guard lock(s.mutex);
        // Past the limit a binary is skipped and no older one makes room for it; a smaller one
        // later in the loop may still fit.
        if (entry.binary.empty() || s.bytes + entry.binary.size() > kProgramCacheMaxBytes) continue;
        auto it = s.entries.find(note.key);
        if (it != s.entries.end()) s.bytes -= it->second.binary.size();
        s.bytes += entry.binary.size();
        s.entries.insert_or_assign(note.key, std::move(entry));
    }
}

void forgetProgram(GLuint program) {
    Store& s = shared();
    void* context = currentContext();
    std::lock_guard lock(s.mutex);
    // Both fields are compared because separate contexts can hand out the same program number.
    std::erase_if(s.notes, [&](const Note& n) { return n.program == program && n.context == context; });
}

ProgramCacheStats programCacheStats() {
    Store& s = shared();
    std::lock_guard lock(s.mutex);
    ProgramCacheStats out = s.counts;
    out.entries = s.entries.size();
    out.bytes = s.bytes;
    out.noted = s.notes.size();
    return out;
}

void clearProgramCache() {
    Store& s = shared();
    std::lock_guard lock(s.mutex);
    s.entries.clear();
    s.notes.clear();
    s.bytes = 0;
    s.counts = ProgramCacheStats{};
}

void spoilProgramCacheForTest() {
    Store& s = shared();
    std::lock_guard lock(s.mutex);
    for (auto& [key, entry] : s.entries) {
        // Changes bytes 0, 7, 14 and so on. The sizes stay the same, so the byte total still
        // holds, and a second call restores the bytes because XOR undoes itself.
        for (size_t i = 0; i < entry.binary.size(); i += 7) entry.binary[i] ^= 0x5a;
    }
}

}  // namespace velmo::render
