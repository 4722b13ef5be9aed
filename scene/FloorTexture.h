#pragma once

/// The floor image file, relative to the working directory.
extern const char* const textureFileName;
/// GL name of the floor texture; 0 while none exists.
extern unsigned int floorTextureName;
