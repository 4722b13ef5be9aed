#pragma once

/// What the events of an events file (io/Events.h) do to a scene, written
/// once for `wobble run --events`, `wobble render --events` and the
/// playground, so a recorded session replays to the same bits.

#include <string>
#include <vector>

#include "io/Events.h"
#include "sim/Scene.h"

namespace playground {

/// The grab spring: a held node is pulled towards its target by a spring
/// with a damper, critically damped, of this angular frequency (radians per
/// model time unit). At the shipped time step it closes about a quarter of
/// the gap each step, so the node follows the pointer within a few steps.
constexpr float kGrabFrequency = 20.0f;

/// Pulls node `node` towards `target` for one step: its velocity is what
/// the spring and damper give after the scene's time step, integrated
/// implicitly so no time step or body makes it overshoot.
void pullTowards(Scene& scene, int node, const Vec3& target);

/// The value of setting `name` (one of kSettingNames) in the scene now.
double settingValue(const Scene& scene, const std::string& name);
/// Changes setting `name` to `value`; false for an unknown name.
bool applySetting(Scene& scene, const std::string& name, double value);

/// Drops a ball at `at`: a new falling ball there, or the heavy ball put
/// there at rest.
void dropBallAt(Scene& scene, const Vec3& at);

/// The mouse's hold on the body as the events describe it.
struct Hold {
    int node = -1;  ///< the held node, or -1
    Vec3 target{0.0f, 0.0f, 0.0f};
};

/// Applies `event` to the scene (an End event does nothing); a Grab of a
/// node the body has not, or of a pinned node, holds nothing.
void applyEvent(Scene& scene, const SceneEvent& event, Hold& hold);
/// What happens before every step: the held node is pulled.
void beforeStep(Scene& scene, const Hold& hold);

/// Plays a sorted list of events against a scene step by step.
class EventPlayer {
public:
    explicit EventPlayer(const std::vector<SceneEvent>& events) : events_(events) {}
    /// Applies the events due once `done` steps are done.
    void applyDue(Scene& scene, long long done);
    /// Applies every event not yet applied.
    void applyRest(Scene& scene);
    const Hold& hold() const { return hold_; }

private:
    const std::vector<SceneEvent>& events_;
    std::size_t next_ = 0;
    Hold hold_;
};

/// Runs `steps` steps of `scene` with `events` as `wobble run` does:
/// before each step the events due, then the grab spring, then the step;
/// `afterStep(done)` after each (for a trace), stopping when the state is
/// no longer finite. Returns the step after which it was not, or -1.
template <class AfterStep>
long long playEvents(Scene& scene, const std::vector<SceneEvent>& events, long long steps, AfterStep afterStep) {
    EventPlayer player(events);
    for (long long s = 0; s < steps; ++s) {
        player.applyDue(scene, s);
        beforeStep(scene, player.hold());
        scene.step();
        afterStep(s + 1);
        if (!scene.isFinite()) return s + 1;
    }
    player.applyDue(scene, steps);
    player.applyRest(scene);
    return -1;
}

}  // namespace playground
