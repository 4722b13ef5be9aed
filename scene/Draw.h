#pragma once

// Immediate-mode OpenGL drawing of a scene in model units (y up, floor at
// y = 0), as the programs show it. Each function reads the scene and
// changes nothing of it; the caller has set the camera, rotation and scale.

#include "model/Display.h"

class Ball;
class Node;
class Scene;
class Spring;
class Triangle;

/// What the programs' own flags show, as the drawings take it.
render::Display displayOf(const Scene& scene);
/// What `display` selects (node cubes, spring lines, faces, balls), the
/// obstacles and the floor.
void drawScene(const Scene& scene, const render::Display& display);
/// The scene as its own flags show it, as the programs draw it.
inline void drawScene(const Scene& scene) { drawScene(scene, displayOf(scene)); }
/// A small orange cube centred on the node.
void drawNodeCube(const Node& node, float halfSize);
/// The spring as a grey line.
void drawSpring(const Spring& spring);
/// The face in the body's red: with its corners' normals when `smooth`,
/// otherwise flat with its own.
void drawTriangle(const Triangle& triangle, bool smooth);
/// A falling ball as a blue sphere, a little smaller than it collides.
void drawBall(const Ball& ball);
