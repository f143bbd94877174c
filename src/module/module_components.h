// The component types the module's content may name in its templates (the AR view's targets
// and objects, the tracker, and environment content: ambient sound, bobbing objects, flocks,
// lighting), added to the process's
// component registry once, before any template is read. Safe to call again (and from every
// module instance); later calls do nothing.
//
// Thread safety: the first call must come from the thread that reads templates (the
// module's main thread), before any template is read.
#pragma once

namespace velmo {

void registerModuleComponents();

}  // namespace velmo
