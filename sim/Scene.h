#pragma once

#include "sim/World.h"

/// The scene of the two programs: a world of one body with the programs'
/// display flags and the key effects their keyboards have on it. What is
/// drawn and which keys do what live here, over the physics, so the world
/// knows neither.
class Scene : public World {
public:
    /// A scene of `variant` with `body` (none when empty) whose balls take
    /// their start places from `random`: the world's start, and the start
    /// values of the variant's flags.
    explicit Scene(const SceneVariant& variant, Body body = Body(), RandomSource random = RandomSource());

    /// Back to the start: the world's (see World::reset) and the flags'.
    void reset();
    /// Replaces the body, then resets.
    void setBody(Body body);

    bool showMesh = false;
    bool showTriangles = true;
    bool showNodes = false;
    bool smoothSurface = true;
    bool showBalls = true;

private:
    void resetFlags();
};

/// Applies the scene effect of keyboard key `key` (a, e, g, m, n, r, s, t);
/// returns false for keys that have none.
bool applySceneKey(Scene& scene, unsigned char key);

/// The node the e key kicks sideways and the r key kicks upwards: high up
/// and on the camera's side in the shipped bodies. A body with fewer nodes
/// is not kicked.
constexpr int kSideKickNode = 55;
constexpr int kUpKickNode = 12;
/// The speed a kick adds, model units per time unit.
constexpr float kKickSpeed = 2.0f;
