// The component types object templates may name, beyond the platform's own glTF components
// (assets/model_components.h, always there): registered once in the process's component
// registry. The module registers them when it is made; velmo-pack before it reads packages,
// so that `check` reads templates as the module does and `reference` lists every type.
//
// Thread safety: main thread, at start-up; later calls do nothing.
#pragma once

namespace velmo {

void registerTemplateComponents();

}  // namespace velmo
