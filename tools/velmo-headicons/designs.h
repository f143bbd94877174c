// The head icons, drawn as head-and-shoulders portraits of the module's sample models and of
// the animals content usually brings, one design a name. Each is told apart by its own
// outline (ears, mane, bill, snout, horns) and colours, so it stays readable at 96 pixels.
#pragma once

#include <string_view>
#include <vector>

#include "raster.h"

namespace velmo::icons {

struct Design {
    std::string_view name;  // the resource is "HeadIcons/<name>"
    void (*draw)(Canvas& canvas);
};

const std::vector<Design>& designs();

}  // namespace velmo::icons
