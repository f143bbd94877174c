// The application's folders, as the platform reports them: the writable per-app data
// folder, the read-only streaming assets folder and the app's data path (on a device, the
// installed package file). Each is a plain path without a trailing slash; callers extend
// them by concatenation ("persistent + "/" + name").
//
// One setting for the whole process. Until setAppPaths is called, appPaths() answers the
// desktop defaults under $XDG_DATA_HOME/velmo (or $HOME/.local/share/velmo when that is
// unset or not absolute; the system's temporary folder when neither is known):
//   persistent = <base>/data, streaming = <base>/streaming, data = <base>/app.
// On a device the host sets the real folders at start-up.
//
// Thread safety: appPaths() and setAppPaths() may be called from any thread. A reference
// returned by appPaths() stays valid and unchanged for the rest of the process, even after
// a later setAppPaths (which publishes a new value for later calls). Setting is rare (start
// -up, tests), so every value ever set is kept.
#pragma once

#include <string>

namespace velmo {

struct AppPaths {
    std::string persistentDataPath;
    std::string streamingAssetsPath;
    std::string dataPath;
};

const AppPaths& appPaths();

// Trailing slashes of the given paths are dropped (a lone "/" stays).
void setAppPaths(AppPaths paths);

// The desktop defaults described above, computed from the environment now.
AppPaths defaultAppPaths();

}  // namespace velmo
