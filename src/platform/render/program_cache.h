// The program cache: the linked programs' binaries (glGetProgramBinary), kept by the process for
// the life of the process, so that a renderer made for a new GL context (a host's new surface,
// a second renderer) loads each program it built before instead of compiling and linking its
// sources again. buildProgram (gl_backend.h) goes through it for every program.
//
// Taking a binary costs about what the link did (2-3 ms a mesh program on llvmpipe), so it is
// not taken when the program is built, in the frame that needs it: buildProgram notes the
// program, and the renderer takes the binaries of the programs noted in its context when it
// is destroyed (storeProgramBinaries), before the context goes. A deleted program's note goes
// with it (gl.cpp calls forgetProgram), so a note never names a program that is not its own.
// Notes belong to the context current when they were made (its EGL context).
//
// A binary is filed under its sources (both stages, defines included) and the driver that
// made it (GL_RENDERER and GL_VERSION), and used only in a context of the same driver whose
// binary formats include the stored one. A binary the driver refuses all the same (the link
// status after glProgramBinary is false) is dropped and the program is compiled from its
// sources, whose binary then takes the entry's place. Binaries are kept up to
// kProgramCacheMaxBytes in all; past that, programs are compiled and not stored.
//
// Only the linked program comes back: a loaded program's uniform values, uniform block
// bindings and sampler units are those of a fresh link, and buildProgram's callers set
// them after building either way.
//
// Thread safety: any thread with a context current; the store is guarded by a mutex.
// Internal to the renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/render/gl.h"

namespace velmo::render {

struct ProgramCacheStats {
    int64_t loaded = 0;    // programs linked from a stored binary
    int64_t compiled = 0;  // programs compiled from their sources (and stored when they could be)
    int64_t refused = 0;   // stored binaries the driver refused (dropped, then compiled)
    size_t entries = 0;
    size_t bytes = 0;
    size_t noted = 0;      // programs noted and not stored yet
};

inline constexpr size_t kProgramCacheMaxBytes = size_t{64} << 20;

// The key of a program from the two stages' whole sources, for the current context's driver.
struct ProgramKey {
    uint64_t a = 0, b = 0;
    bool operator==(const ProgramKey&) const = default;
};
ProgramKey programKey(const std::string& vertex, const std::string& fragment);

// Links `program` from the binary stored under `key`; false when there is none, it does not
// suit this context, or the driver refused it (then it is dropped).
bool loadCachedProgram(GLuint program, const ProgramKey& key);
// Notes `program`, linked a moment ago in the current context from its sources, as one to
// store under `key` (counted as compiled).
void noteBuiltProgram(GLuint program, const ProgramKey& key);
// Stores the binaries of the programs noted in the current context, and forgets the notes.
void storeProgramBinaries();
// `program` of the current context is being deleted.
void forgetProgram(GLuint program);

ProgramCacheStats programCacheStats();
// Forgets every binary and the counts.
void clearProgramCache();
// For tests: changes every stored binary's bytes, as another driver's would look.
void spoilProgramCacheForTest();

}  // namespace velmo::render
