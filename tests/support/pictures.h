// Reading a picture file a test or a tool wrote (a screenshot, a rendered frame) into RGBA
// pixels through the module's own decoder. A file that is missing or does not decode fails
// the current test (EXPECT) and gives an empty image, so the test's comparisons fail too.
#pragma once

#include <string>

#include "platform/assets/picture.h"

namespace velmo::test {

PixelImage readPng(const std::string& path);

}  // namespace velmo::test
