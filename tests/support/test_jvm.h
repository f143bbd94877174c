// The process's one Java VM for tests that create their own (with -Xcheck:jni), and what it
// prints: everything the VM writes goes through a vfprintf hook into one buffer, so a test
// can fail on any JNI warning. Header only: include it in JVM test programs alone (they
// link libjvm).
#pragma once

#include <jni.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/java_vm.h"

namespace velmo::test {

namespace jvm_detail {
inline std::mutex outputMutex;
inline std::string output;

inline jint JNICALL captureOutput(FILE* /*stream*/, const char* format, va_list args) {
    char buffer[4096];
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    std::lock_guard lock(outputMutex);
    if (n > 0) output.append(buffer, static_cast<size_t>(std::min<int>(n, sizeof buffer - 1)));
    return n;
}
}  // namespace jvm_detail

inline std::string vmOutput() {
    std::lock_guard lock(jvm_detail::outputMutex);
    return jvm_detail::output;
}

inline void clearVmOutput() {
    std::lock_guard lock(jvm_detail::outputMutex);
    jvm_detail::output.clear();
}

// Created on first use by the calling thread with `classPath`; later calls return the same
// VM (null when it could not be created).
inline JavaVM* testVm(const char* classPath) {
    static JavaVM* created = [classPath] {
        std::string classPathOption = std::string("-Djava.class.path=") + classPath;
        std::vector<JavaVMOption> options(3);
        options[0].optionString = classPathOption.data();
        options[1].optionString = const_cast<char*>("-Xcheck:jni");
        options[2].optionString = const_cast<char*>("vfprintf");
        options[2].extraInfo = reinterpret_cast<void*>(&jvm_detail::captureOutput);
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_8;
        args.nOptions = static_cast<jint>(options.size());
        args.options = options.data();
        args.ignoreUnrecognized = JNI_FALSE;
        JavaVM* made = nullptr;
        void* env = nullptr;
        if (JNI_CreateJavaVM(&made, &env, &args) != JNI_OK) return static_cast<JavaVM*>(nullptr);
        jni::setJavaVm(made);
        return made;
    }();
    return created;
}

}  // namespace velmo::test
