// The shared library the host loads: the whole of velmo_core, plus a C entry point that
// tells a loader which build it got. The JNI entry points live with the host bridge.
extern "C" __attribute__((visibility("default"))) const char* velmo_library_version() { return "3.0.6"; }
