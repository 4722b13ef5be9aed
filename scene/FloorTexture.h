#pragma once

/// The floor image file, relative to the working directory.
extern const char* const textureFileName;
/// GL name of the floor texture; 0 while none exists.
extern unsigned int floorTextureName;
/// Reads the floor image from `fileName` into the floor texture, as
/// Scene::loadFloorTexture does with textureFileName; 1 on success, -1 on failure.
int loadFloorTextureFile(const char* fileName);
