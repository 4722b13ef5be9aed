#include "scene/FloorTexture.h"

#include <GL/gl.h>

#include <iostream>

#include "scene/FloorImage.h"
#include "sim/Scene.h"

const char* const textureFileName = "rw.ppm";
unsigned int floorTextureName = 0;

namespace {
unsigned char floorImage[kFloorImageBytes];
}

int Scene::loadFloorTexture() { return loadFloorTextureFile(textureFileName); }

int loadFloorTextureFile(const char* fileName) {
    if (readFloorImage(fileName, floorImage, std::cout) != FloorImageStatus::Ok) return -1;
    glGenTextures(1, &floorTextureName);
    glBindTexture(GL_TEXTURE_2D, floorTextureName);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, kFloorImageSize, kFloorImageSize, 0, GL_RGB, GL_UNSIGNED_BYTE, floorImage);
    // No mipmaps: a non-mipmap minification filter makes the single level complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    std::cout << "ok";
    return 1;
}
