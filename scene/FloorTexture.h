#pragma once

#include <iosfwd>

/// The floor image file, relative to the working directory.
extern const char* const textureFileName;
/// GL name of the floor texture; 0 while none exists.
extern unsigned int floorTextureName;
/// Reads the floor image from `fileName` into the floor texture, as
/// loadFloorTexture does with textureFileName, the reader's lines going to
/// `console`; 1 on success, -1 on failure.
int loadFloorTextureFile(const char* fileName, std::ostream& console);
/// Reads the floor image from textureFileName into the floor texture,
/// writing the reader's lines to the console; 1 on success, -1 on failure.
int loadFloorTexture();
