// Long headless runs of the shipped bodies with a scripted user: balls up to
// the limit, kicks, inflating and deflating. The bodies must stay finite,
// keep their base, hold their volume and settle after a kick.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "tests/TestSupport.h"

namespace {

struct Window {
    int from, to;  // steps [from, to)
    float low, high;
    const char* what;
};

struct Script {
    const char* file;
    const SceneVariant* variant;
    int steps;
    std::multimap<int, unsigned char> keys;
    std::vector<Window> volumeBands;
};

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void runScript(const Script& script) {
    auto scene = sceneFromFile(std::string(WOBBLE_SOURCE_DIR "/") + script.file, *script.variant);
    ASSERT_GT(scene->nodeCount(), 0);
    std::vector<Vec3> pinnedAt;
    for (int i = 0; i < scene->nodeCount(); ++i) pinnedAt.push_back(scene->nodes()[i].position);

    std::vector<float> low(script.volumeBands.size(), 1e30f), high(script.volumeBands.size(), -1e30f);
    int peakBalls = 0;
    float pinnedShift = 0.0f;
    for (int s = 0; s < script.steps; ++s) {
        const auto range = script.keys.equal_range(s);
        for (auto it = range.first; it != range.second; ++it) applySceneKey(*scene, it->second);
        scene->step();
        peakBalls = std::max(peakBalls, scene->ballCount());
        for (std::size_t w = 0; w < script.volumeBands.size(); ++w) {
            if (s < script.volumeBands[w].from || s >= script.volumeBands[w].to) continue;
            low[w] = std::min(low[w], scene->volume);
            high[w] = std::max(high[w], scene->volume);
        }
        if (s % 100 != 99) continue;
        for (int i = 0; i < scene->nodeCount(); ++i) {
            const Node& n = scene->nodes()[i];
            ASSERT_TRUE(finite(n.position) && finite(n.velocity)) << "node " << i << " at step " << s + 1;
            if (n.fixed) pinnedShift = std::max(pinnedShift, n.position.distanceTo(pinnedAt[i]));
        }
        for (int b = 0; b < scene->ballCount(); ++b) ASSERT_TRUE(finite(scene->balls()[b].position)) << s;
    }
    for (std::size_t w = 0; w < script.volumeBands.size(); ++w) {
        const Window& band = script.volumeBands[w];
        EXPECT_GE(low[w], band.low) << band.what;
        EXPECT_LE(high[w], band.high) << band.what;
        std::printf("  %-36s volume %8.3f .. %8.3f (band %g .. %g)\n", band.what, low[w], high[w], band.low, band.high);
    }
    // Only a ball can move a pinned node, and only onto its own surface.
    EXPECT_LT(pinnedShift, 0.6f);
    std::printf("  peak balls %d, largest pinned-node shift %.4f\n", peakBalls, pinnedShift);
}

TEST(LongRun, BalloonWithBallsKicksAndPressureChanges) {
    Script s{"assets/balloon.mesh", &kJellonaVariant, 40000, {}, {}};
    for (int i = 0; i < 99; ++i) s.keys.emplace(200 + 4 * i, 'g');     // the limit, fast
    for (int i = 0; i < 120; ++i) s.keys.emplace(28500 + 3 * i, 'g');  // and again, past it
    for (int t = 1000; t < 40000; t += 500) {
        s.keys.emplace(t, 'e');
        s.keys.emplace(t + 3, 'r');
    }
    for (int t : {10000, 16000, 22000, 28000}) s.keys.emplace(t, 'a');
    // Inflated, the balloon holds about 16 volume units (its built shape);
    // balls rolling over it and kicks dent it by a few percent, so 12..20
    // catches both a collapse and a blow-up. Deflated to pressure 0.04 it
    // lies flat with about half a unit and must not fold inside out (a
    // negative or vanishing volume would make the gas pressure explode).
    s.volumeBands = {{3000, 10000, 12.0f, 20.0f, "inflated, balls and kicks"},
                     {13000, 16000, 0.3f, 1.0f, "deflated"},
                     {19000, 22000, 12.0f, 20.0f, "inflated again"},
                     {25000, 28000, 0.3f, 1.0f, "deflated again"},
                     {31000, 40000, 12.0f, 20.0f, "inflated, second hail of balls"}};
    runScript(s);
}

TEST(LongRun, CushionHoldsTheHeavyBallAtEveryPressure) {
    Script s{"assets/meshes/mesh6.txt", &kMeshVariant, 40000, {}, {}};
    s.keys.emplace(0, 'a');
    for (int t = 1500; t < 40000; t += 700) {
        s.keys.emplace(t, 'e');
        s.keys.emplace(t + 3, 'r');
    }
    for (int t = 2000; t < 40000; t += 3000) s.keys.emplace(t, 'g');
    for (int t : {10000, 16000, 22000, 28000}) s.keys.emplace(t, 'a');
    // Inflated, the cushion holds about 17 units with the ball resting on it;
    // each drop from height 10 squeezes it to about 11 for a moment and it
    // springs back to about 22, so 9..25. Deflated it lies flat under the
    // ball with about 0.8 units, and must stay positive.
    s.volumeBands = {{3000, 10000, 9.0f, 25.0f, "inflated, ball dropped again and again"},
                     {13000, 16000, 0.6f, 1.0f, "deflated under the ball"},
                     {19000, 22000, 9.0f, 25.0f, "inflated again"},
                     {31000, 40000, 9.0f, 25.0f, "inflated, end"}};
    runScript(s);
}

/// Kinetic energy of the body's nodes.
double kineticEnergy(const Scene& scene) {
    double e = 0;
    for (int i = 0; i < scene.nodeCount(); ++i)
        e += 0.5 * scene.nodes()[i].mass * scene.nodes()[i].velocity.lengthSquared();
    return e;
}

TEST(LongRun, BodiesComeBackToRestAfterAKick) {
    struct Case {
        const char* file;
        const SceneVariant* variant;
    } bodies[] = {{"assets/balloon.mesh", &kJellonaVariant}, {"assets/meshes/mesh6.txt", &kMeshVariant}};
    for (const Case& b : bodies) {
        SCOPED_TRACE(b.file);
        auto scene = sceneFromFile(std::string(WOBBLE_SOURCE_DIR "/") + b.file, *b.variant);
        if (scene->ballCount() > 0) scene->removeBall(0);  // the balloon alone
        scene->inflating = true;
        for (int i = 0; i < 4000; ++i) scene->step();
        std::vector<Vec3> rest;
        for (int i = 0; i < scene->nodeCount(); ++i) rest.push_back(scene->nodes()[i].position);
        const double calm = kineticEnergy(*scene);

        applySceneKey(*scene, 'e');
        applySceneKey(*scene, 'r');
        double peak = 0;
        for (int i = 0; i < 50; ++i) {
            scene->step();
            peak = std::max(peak, kineticEnergy(*scene));
        }
        float moved = 0;
        for (int i = 0; i < scene->nodeCount(); ++i)
            moved = std::max(moved, scene->nodes()[i].position.distanceTo(rest[i]));
        EXPECT_GT(moved, 0.01f);  // the kick shows
        for (int i = 0; i < 4000; ++i) scene->step();
        float settled = 0;
        for (int i = 0; i < scene->nodeCount(); ++i)
            settled = std::max(settled, scene->nodes()[i].position.distanceTo(rest[i]));
        EXPECT_LT(kineticEnergy(*scene), 0.01 * peak + calm);
        EXPECT_LT(settled, 0.05f);
        std::printf("  calm %.3g, peak %.3g, after %.3g; largest shift %.3f then %.4f\n", calm, peak,
                    kineticEnergy(*scene), moved, settled);
    }
}

}  // namespace
