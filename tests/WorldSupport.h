#pragma once

// Worlds for the tests: the gallery's scenes (or a text as a file of the
// gallery's folder), and what the laws are checked by: momentum, the
// centre, and whether a node is inside another body's skin.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "playground/Scenes.h"
#include "sim/SceneVariant.h"
#include "sim/World.h"

using playground::LoadedScene;

inline const std::string kGallery = std::string(WOBBLE_SOURCE_DIR) + "/assets/scenes/";

/// A scene of the gallery, or (with `text`) that text as a file of the
/// gallery's folder, whose bodies it then finds.
inline LoadedScene scene(const std::string& name, const std::string& text = "") {
    LoadedScene s;
    std::string error;
    const bool ok = text.empty() ? playground::loadScene(kGallery + name, s, error)
                                 : playground::loadSceneText(text, kGallery + name, s, error);
    EXPECT_TRUE(ok) << error;
    return s;
}

/// A world running `s`.
inline std::unique_ptr<World> start(const LoadedScene& s) {
    auto world = std::make_unique<World>(kJellonaVariant, Body());
    playground::startScene(*world, s);
    return world;
}

inline Vec3 momentum(const World& w, int body) {
    const World::BodyRange& r = w.rangeOf(body);
    double p[3] = {0, 0, 0};
    for (int i = r.firstNode; i < r.firstNode + r.nodeCount; ++i) {
        const Node& n = w.nodes()[i];
        p[0] += double(n.mass) * n.velocity.x;
        p[1] += double(n.mass) * n.velocity.y;
        p[2] += double(n.mass) * n.velocity.z;
    }
    return {float(p[0]), float(p[1]), float(p[2])};
}

inline Vec3 centre(const World& w, int body) {
    const World::BodyRange& r = w.rangeOf(body);
    double c[3] = {0, 0, 0};
    for (int i = r.firstNode; i < r.firstNode + r.nodeCount; ++i) {
        const Vec3& p = w.nodes()[i].position;
        c[0] += p.x;
        c[1] += p.y;
        c[2] += p.z;
    }
    return {float(c[0] / r.nodeCount), float(c[1] / r.nodeCount), float(c[2] / r.nodeCount)};
}

/// How many times body `body`'s skin winds around `p`: about 1 inside, 0
/// outside (the sum of the solid angles of its faces seen from p).
inline double winding(const World& w, int body, const Vec3& p) {
    const World::BodyRange& r = w.rangeOf(body);
    double sum = 0.0;
    for (int f = r.firstFace; f < r.firstFace + r.faceCount; ++f) {
        const Body::Face& face = w.body().faces[f];
        double a[3], b[3], c[3];
        const Vec3 *pa = &w.nodes()[face.a].position, *pb = &w.nodes()[face.b].position,
                   *pc = &w.nodes()[face.c].position;
        for (auto [v, q] : {std::pair{a, pa}, std::pair{b, pb}, std::pair{c, pc}}) {
            v[0] = q->x - p.x;
            v[1] = q->y - p.y;
            v[2] = q->z - p.z;
        }
        auto length = [](const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
        auto dot = [](const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
        const double la = length(a), lb = length(b), lc = length(c);
        const double det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                           a[2] * (b[0] * c[1] - b[1] * c[0]);
        const double div = la * lb * lc + dot(a, b) * lc + dot(a, c) * lb + dot(b, c) * la;
        sum += 2.0 * std::atan2(det, div);
    }
    return std::fabs(sum) / (4.0 * std::acos(-1.0));
}

/// The nodes of body `a` inside body `b`'s skin.
inline int nodesInside(const World& w, int a, int b) {
    const World::BodyRange& r = w.rangeOf(a);
    int inside = 0;
    for (int i = r.firstNode; i < r.firstNode + r.nodeCount; ++i)
        if (winding(w, b, w.nodes()[i].position) > 0.5) ++inside;
    return inside;
}

/// The deepest any free node is inside any obstacle (0 when none is).
inline float deepestInObstacles(const World& w) {
    float deepest = 0.0f;
    for (const Node& n : w.nodes())
        for (const Obstacle& o : w.obstacles())
            if (!n.fixed) deepest = std::min(deepest, o.surfaceAt(n.position, w.time()).distance);
    return deepest;
}
