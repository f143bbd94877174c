// velmo-preview's --environment TYPE: the run starts in the model view's environment that
// TYPE names, exactly as if the script's first command were "setEnviromentType TYPE"
// (the same catalogue keywords, exact case, first match; "Farm_Lite" for a Lite variant).
// A TYPE that names no environment is reported on standard error and changes only the
// mode and heights, as the host command does.
//
// Main thread only.
#pragma once

#include "preview.h"

namespace velmo::preview {

// The option group's row for main's table.
extern const PreviewOptionGroup kEnvironmentOption;

}  // namespace velmo::preview
