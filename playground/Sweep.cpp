/*
 * Runs a sweep: a grid of values over two axes, each axis naming either a playground setting or a
 * material value. parseSweepAxis reads and checks an axis from NAME=FROM:TO:N. runSweep hands grid
 * points to threads; each point gets its own single-threaded world from startWorld, plays the
 * plan's events for plan.steps steps in sweepOne, and is given a verdict from its energy history
 * and, if it did not blow up, from judgeShape. sweepStableTimeStep builds a point's world only to
 * read its stable step.
 */
#include "playground/Sweep.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "io/MeshParser.h"
#include "model/import/Silhouette.h"
#include "playground/Playground.h"
#include "playground/Script.h"
#include "playground/Settings.h"
#include "sim/Material.h"
#include "sim/World.h"

namespace playground {
namespace {

// The empty check is needed because strtod on "" consumes nothing yet leaves end on the
// terminator; *end must be '\0' so trailing text like "2x" fails, and errno catches overflow such
// as "1e400".
bool number(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

// Lists setting names, then material values not already taken by a setting of the same name,
// comma-separated, for the unknown-name error.
std::string names() {
    std::string all;
    for (const Setting& s : settingTable()) all += std::string(all.empty() ? "" : ", ") + s.name;
    for (const MaterialValue& m : materialTable())
        if (!findSetting(m.name)) all += std::string(", ") + m.name;
    return all;
}

/// The world of one grid point, as it starts.
std::unique_ptr<World> startWorld(const SweepPlan& plan, double x, double y) {
    // With a scene, setting axes are applied after startScene, so their values sit on top of
    // whatever the scene starts with.
    if (plan.scene) {
        auto world = std::make_unique<World>(*plan.scene->variant);
        startScene(*world, *plan.scene);
        world->setThreads(1);
        for (const auto& [axis, v] : {std::pair{&plan.x, x}, std::pair{&plan.y, y}})
            if (!axis->material) findSetting(axis->name)->set(*world, v);
        return world;
    }
    // The material is copied so each grid point changes only its own; the body is rebuilt only
    // when an axis names a material value, otherwise plan.body is used as built.
    Material material = plan.body.material;
    bool rebuilt = false;
    for (const auto& [axis, v] : {std::pair{&plan.x, x}, std::pair{&plan.y, y}})
        if (axis->material) {
            setMaterialValue(material, axis->name, v);  // checked with the axis
            rebuilt = true;
        }
    auto world = std::make_unique<World>(*plan.variant, rebuilt ? rebuildBody(plan.body, material) : plan.body);
    world->setThreads(1);  // the runs share the cores, one each
    for (const auto& [axis, v] : {std::pair{&plan.x, x}, std::pair{&plan.y, y}})
        if (!axis->material) findSetting(axis->name)->set(*world, v);
    return world;
}

/// How much of its shape the world's bodies kept, the one that kept least:
/// its volume over its volume as built, and its outline's overlap with the
/// outline as built, both seen around the body's centre (a body that slid
/// or rolled away is judged by its shape, not by where it went).
void judgeShape(const World& world, SweepRun& run) {
    // Both start at 1, so a world whose bodies all have no nodes reports its shape fully kept.
    run.volumeKept = run.outlineKept = 1.0;
    for (int b = 0; b < world.bodyCount(); ++b) {
        const Body& body = world.bodyOf(b);
        const World::BodyRange& range = world.rangeOf(b);
        if (range.nodeCount == 0) continue;
        const double built = body.builtVolume();
        const double volume = world.volumeOf(b) / built;
        // The ratio farthest from 1 wins: bodies at 0.9 and 1.2 leave 1.2. Bodies whose built
        // volume is not above 0 are skipped.
        if (built > 0.0 && std::abs(volume - 1.0) > std::abs(run.volumeKept - 1.0)) run.volumeKept = volume;
        Vec3 builtCentre{0.0f, 0.0f, 0.0f}, centre{0.0f, 0.0f, 0.0f};
        std::vector<Vec3> now;
        now.reserve(static_cast<std::size_t>(range.nodeCount));
        for (int i = 0; i < range.nodeCount; ++i) {
            // The body's positions are the built ones from index 0; the world's node at firstNode
            // + i is the same node now.
            builtCentre.add(body.positions[static_cast<std::size_t>(i)]);
            now.push_back(world.nodes()[range.firstNode + i].position);
            centre.add(now.back());
        }
        const float scale = 1.0f / static_cast<float>(range.nodeCount);
        // Moves the current centre onto the built one: built centre (1,0,0) and current centre
        // (3,0,0) give a shift of (-2,0,0).
        const Vec3 shift{(builtCentre.x - centre.x) * scale, (builtCentre.y - centre.y) * scale,
                         (builtCentre.z - centre.z) * scale};
        for (Vec3& p : now) p.add(shift);
        // The lowest overlap across all bodies is kept.
        run.outlineKept = std::min(run.outlineKept, shapeKept(body, now).least());
    }
}

}  // namespace

bool parseSweepAxis(const std::string& text, SweepAxis& axis, std::string& error) {
    const std::size_t equals = text.find('=');
    // For "drag=0:0.5:6" this finds '=' at 4 and colons at 6 and 10, giving "0", "0.5" and "6".
    const std::size_t colon1 = text.find(':', equals == std::string::npos ? 0 : equals);
    const std::size_t colon2 = colon1 == std::string::npos ? colon1 : text.find(':', colon1 + 1);
    double count = 0.0;
    if (equals == std::string::npos || colon2 == std::string::npos ||
        !number(text.substr(equals + 1, colon1 - equals - 1), axis.from) ||
        !number(text.substr(colon1 + 1, colon2 - colon1 - 1), axis.to) || !number(text.substr(colon2 + 1), count) ||
        count != std::floor(count) || count < 1 || count > 1000) {
        error = "expected NAME=FROM:TO:N with N a whole number from 1 to 1000, got '" + text + "'";
        return false;
    }
    axis.name = text.substr(0, equals);
    axis.count = static_cast<int>(count);
    // A map with no width on an axis cannot be drawn.
    if (axis.count > 1 && axis.from == axis.to) {
        error = "'" + text + "': " + std::to_string(axis.count) +
                " values between the same two ends: give two different ends, or N 1";
        return false;
    }
    if (const Setting* s = findSetting(axis.name)) {
        // An old spelling is replaced by the current name, so the runs report one spelling.
        axis.name = s->name;
        axis.material = false;
        // Every value of the axis, not only its ends: a whole-number setting
        // may fall between them.
        for (int i = 0; i < axis.count; ++i) {
            std::string why;
            if (!acceptsValue(*s, axis.value(i), why)) {
                error = "'" + text + "': " + why;
                return false;
            }
        }
    } else if (findMaterialValue(axis.name)) {
        axis.material = true;
        // Every value of the axis must make a material.
        for (const double v : {axis.from, axis.to}) {
            Material m;
            const std::string problem = setMaterialValue(m, axis.name, v);
            if (!problem.empty()) {
                error = "'" + text + "': " + problem;
                return false;
            }
        }
    } else {
        error = "unknown name '" + axis.name + "' in '" + text + "' (one of " + names() + ")";
        return false;
    }
    return true;
}

const char* verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::KeptShape:
            return "kept-its-shape";
        case Verdict::LostShape:
            return "lost-its-shape";
        case Verdict::Wobbling:
            return "wobbling";
        case Verdict::BlownUp:
            return "blown-up";
    }
    return "";
}

SweepRun sweepOne(const SweepPlan& plan, double x, double y) {
    std::unique_ptr<World> world = startWorld(plan, x, y);
    SweepRun run;
    run.x = x;
    run.y = y;
    // With 1000 steps this is 750, so the energies after steps 751 to 1000 feed lateMost.
    const long long lastQuarter = plan.steps - plan.steps / 4;
    double peak = 0.0, lateMost = 0.0, energy = 0.0;
    EventPlayer player(plan.events);
    for (long long s = 0; s < plan.steps; ++s) {
        player.applyDue(*world, s);
        beforeStep(*world, player.hold());
        world->step();
        energy = world->kineticEnergy();
        // The playground's guard: a broken state, or an energy running away.
        if (Playground::whatBroke(*world) ||
            (energy > Playground::kRunawayFloor && energy > Playground::kRunawayFactor * std::max(peak, 1.0))) {
            run.verdict = Verdict::BlownUp;
            run.blownUpAt = s + 1;
            break;
        }
        peak = std::max(peak, energy);
        if (s + 1 > lastQuarter) lateMost = std::max(lateMost, energy);
    }
    run.finalEnergy = energy;
    // These are kept even for a blown-up run; its shape is not judged.
    run.finalVolume = world->volume;
    if (run.verdict == Verdict::BlownUp) return run;
    judgeShape(*world, run);
    const bool kept = std::abs(run.volumeKept - 1.0) <= kVolumeKeptShare && run.outlineKept >= kOutlineKeptOverlap;
    // A run still moving late is Wobbling whatever its shape.
    if (lateMost > kSettledShare * peak)
        run.verdict = Verdict::Wobbling;
    else
        run.verdict = kept ? Verdict::KeptShape : Verdict::LostShape;
    return run;
}

std::vector<SweepRun> runSweep(const SweepPlan& plan, int threads, const std::function<void(int done)>& done) {
    // Point i takes x value i % x.count and y value i / x.count: with 3 x values, point 7 is x
    // value 1, y value 2.
    const int total = plan.x.count * plan.y.count;
    std::vector<SweepRun> runs(static_cast<std::size_t>(total));
    std::atomic<int> next{0};
    std::mutex said;
    int finished = 0;
    auto work = [&] {
        // fetch_add hands each index to exactly one thread; each thread writes only its own slot
        // of runs, so only the counter and callback take the mutex.
        for (int i; (i = next.fetch_add(1)) < total;) {
            runs[static_cast<std::size_t>(i)] =
                sweepOne(plan, plan.x.value(i % plan.x.count), plan.y.value(i / plan.x.count));
            std::lock_guard<std::mutex> lock(said);
            ++finished;
            // Called under the lock, so calls never overlap and finished rises by one each time.
            if (done) done(finished);
        }
    };
    std::vector<std::thread> pool;
    // The calling thread works too, so only threads − 1 extra threads start; a threads of 1 or
    // less runs everything on the caller.
    for (int t = 1; t < std::min(threads, total); ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    return runs;
}

float sweepStableTimeStep(const SweepPlan& plan, double x, double y) {
    const std::unique_ptr<World> world = startWorld(plan, x, y);
    // The stable substep times the point's substep count: the longest step that world would keep
    // stable.
    return world->stableSubstep() * static_cast<float>(world->tuning().substeps);
}

}  // namespace playground
