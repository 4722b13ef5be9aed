#pragma once

// A stability map: the same scene run headless over a grid of two values
// (any setting or material value), each run judged: kept its shape, lost
// it, wobbling or blown up. Whole runs go to a pool of threads, each run on one thread,
// so the results do not depend on the number of threads.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/Events.h"
#include "playground/Scenes.h"
#include "sim/Body.h"
#include "sim/SceneVariant.h"

namespace playground {

/// One axis of the grid: NAME=FROM:TO:N, N values evenly from FROM to TO.
struct SweepAxis {
    std::string name;
    double from = 0.0, to = 0.0;
    int count = 1;
    /// Whether the name is a material value rather than a setting (a name
    /// that is both is the setting's: the same value of the step).
    bool material = false;

    double value(int i) const { return count == 1 ? from : from + (to - from) * i / (count - 1); }
};

/// Reads NAME=FROM:TO:N; false with what is wrong in `error`.
bool parseSweepAxis(const std::string& text, SweepAxis& axis, std::string& error);

/// How a run ended: settled with its volume and outline kept, settled
/// without them (collapsed, swollen or squashed), still moving, or lost.
enum class Verdict { KeptShape, LostShape, Wobbling, BlownUp };
/// The verdict as the CSV writes it ("kept-its-shape", "lost-its-shape", ...).
const char* verdictName(Verdict verdict);
constexpr int kVerdictCount = 4;

/// A run is settled when the kinetic energy of its body over the last
/// quarter of its steps stays below this share of the largest it had.
constexpr double kSettledShare = 0.01;
/// A settled body kept its volume when it is within this share of its
/// volume as built (the balloon settles within 2 % of it) ...
constexpr double kVolumeKeptShare = 0.1;
/// ... and its outline when that overlaps the outline as built (moved with
/// its centre, front and side) by at least this much, as an import's
/// outline is judged.
constexpr double kOutlineKeptOverlap = 0.8;

struct SweepRun {
    double x = 0.0, y = 0.0;
    Verdict verdict = Verdict::KeptShape;
    long long blownUpAt = -1;  ///< the step after which it was lost, or -1
    double finalEnergy = 0.0;  ///< the body's kinetic energy after the last step
    float finalVolume = 0.0f;
    /// After the last step, the body that kept least of it (of a world of
    /// several): its volume over its volume as built, and the lower of the
    /// front and side overlaps of its outline with the outline as built.
    double volumeKept = 0.0, outlineKept = 0.0;
};

struct SweepPlan {
    const SceneVariant* variant = nullptr;
    Body body;
    /// A scene file's world instead of the one body (settings axes only).
    std::optional<LoadedScene> scene;
    std::vector<SceneEvent> events;
    SweepAxis x, y;
    long long steps = 600;
};

/// One run of the plan with the x axis at `x` and the y axis at `y`: the
/// body rebuilt with the material values, the settings set, then the
/// events and the steps as `wobble run` plays them. Blown up when its
/// state is no longer finite or its kinetic energy runs away as the
/// playground's guard judges it (then it stops).
SweepRun sweepOne(const SweepPlan& plan, double x, double y);

/// Every run of the grid, x fastest, on `threads` threads;
/// `done(count)` after each run, from any thread, one call at a time.
std::vector<SweepRun> runSweep(const SweepPlan& plan, int threads, const std::function<void(int done)>& done = {});

/// The stable time step of the plan's body with the x axis at `x` and the
/// y axis at `y` as it starts: World::stableSubstep times the substeps.
float sweepStableTimeStep(const SweepPlan& plan, double x, double y);

}  // namespace playground
