/*
 * Wraps the world with display flags: the constructor, reset and setBody each do the World step
 * first, then put every flag back to its start value, so a reset or a new body never keeps the
 * user's toggles. applySceneKey turns one key press into a flag toggle or a world action.
 */
#include "sim/Scene.h"

#include <utility>

Scene::Scene(const SceneVariant& v, Body body, RandomSource random) : World(v, std::move(body), random) {
    resetFlags();
}

void Scene::reset() {
    World::reset();
    resetFlags();
}

void Scene::setBody(Body body) {
    World::setBody(std::move(body));
    resetFlags();
}

void Scene::resetFlags() {
    showMesh = false;
    showTriangles = true;
    showNodes = false;
    // The only flag taken from the variant: mesh starts flat-shaded, jellona smooth.
    smoothSurface = variant().smoothSurface;
    showBalls = true;
}

bool applySceneKey(Scene& scene, unsigned char key) {
    switch (key) {
        case 'a':
            scene.inflating = !scene.inflating;
            return true;
        case 'e':
            scene.kick(kSideKickNode, Vec3(kKickSpeed, 0.0f, 0.0f));
            return true;
        case 'g':
            scene.dropBall();
            return true;
        case 'm':
            scene.showMesh = !scene.showMesh;
            return true;
        case 'n':
            scene.showNodes = !scene.showNodes;
            return true;
        case 'r':
            scene.kick(kUpKickNode, Vec3(0.0f, kKickSpeed, 0.0f));
            return true;
        case 's':
            scene.smoothSurface = !scene.smoothSurface;
            return true;
        case 't':
            scene.showTriangles = !scene.showTriangles;
            return true;
        // Other keys change nothing and return false.
        default:
            return false;
    }
}
