#pragma once

#include <string>

/// The floor image: 512 x 512 sandstone tiles with grout lines and a little
/// grain, as a binary PPM in the header form the floor reader takes
/// ("P6", then "512 512", then "255", each on its own line).
std::string makeFloorTexture();
