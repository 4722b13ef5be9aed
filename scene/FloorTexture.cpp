/*
 * Reads the floor image file into a static buffer and uploads it as a GL texture, whose name
 * floorTextureName keeps for the immediate-mode floor drawing; a GL context must be current.
 */
#include "scene/FloorTexture.h"

#include <GL/gl.h>

#include <iostream>

#include "io/FloorImage.h"

const char* const textureFileName = "rw.ppm";
unsigned int floorTextureName = 0;

namespace {
unsigned char floorImage[kFloorImageBytes];
}

int loadFloorTexture() { return loadFloorTextureFile(textureFileName, std::cout); }

int loadFloorTextureFile(const char* fileName, std::ostream& console) {
    // On failure no texture is made and floorTextureName keeps its old value.
    if (readFloorImage(fileName, floorImage, console) != FloorImageStatus::Ok) return -1;
    glGenTextures(1, &floorTextureName);
    glBindTexture(GL_TEXTURE_2D, floorTextureName);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, kFloorImageSize, kFloorImageSize, 0, GL_RGB, GL_UNSIGNED_BYTE, floorImage);
    // No mipmaps: a non-mipmap minification filter makes the single level complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    console << "ok";
    return 1;
}
