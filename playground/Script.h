#pragma once

/// What the actions and the events of an events file (io/Events.h) do to a
/// world and to what is shown of it, written once for `wobble run
/// --events`, `wobble render --events`, the playground and the page, so a
/// recorded session replays to the same bits.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/Events.h"
#include "model/Camera.h"
#include "model/Display.h"
#include "playground/Keys.h"
#include "sim/Vec3.h"
#include "sim/World.h"

namespace playground {

/// What the skin's colour shows, and what is shown of the world: the
/// drawings' own definitions, which the keys switch.
using Colouring = render::Colouring;
using Display = render::Display;
/// Its name, as the panels and the help say it.
const char* colouringName(Colouring colouring);
/// What a world of `variant` shows at its start.
Display startDisplay(const SceneVariant& variant);

/// Whether what display action `action` switches is on now.
bool isShown(const Display& display, Action action);
/// Carries out a world or display action (see partOf); false for others.
bool applyAction(World& world, Display& display, Action action);
/// Moves the camera as a camera action asks (the programs' steps); false for others.
bool moveCamera(Camera& camera, Action action);

/// The grab spring: a held node is pulled towards its target by a spring
/// with a damper, critically damped, of this angular frequency (radians per
/// model time unit). At the shipped time step it closes about a quarter of
/// the gap each step, so the node follows the pointer within a few steps.
constexpr float kGrabFrequency = 20.0f;
/// The grab holds a patch of the skin rather than one node: the held node
/// and the nodes nearest it, as many as together hold no more than this
/// share of their body's mass. A node of the programs' balloon (162 nodes)
/// holds about this share, so there the patch is the held node alone; on a
/// finer body of the same size the patch is the same part of it, and the
/// same pull moves it about as far.
constexpr float kGrabShare = 1.0f / 162.0f;

/// The nodes the grab of node `node` pulls: the held node first, then the
/// free nodes of its body nearest it while their mass stays within kGrabShare.
std::vector<int> grabPatch(const World& world, int node);

/// Pulls node `node` and its patch (grabPatch) by the held node's gap to
/// `target` for one step: their velocity is what the spring and damper
/// give after the world's time step, integrated implicitly so no time step
/// or body makes it overshoot.
void pullTowards(World& world, int node, const Vec3& target);

/// Drops a ball at `at`: a new falling ball there, or the heavy ball put
/// there at rest.
void dropBallAt(World& world, const Vec3& at);

/// Builds the world's body again with material value `name` set to `value`
/// and starts it again; the settings the material does not give (the gas,
/// gravity, the stiffness scale, the balls') stay as they were. Returns ""
/// or, keeping everything as it was, what is wrong with the value.
std::string changeMaterial(World& world, std::string_view name, double value);

/// The mouse's hold on the body as the events describe it.
struct Hold {
    int node = -1;  ///< the held node, or -1
    Vec3 target{0.0f, 0.0f, 0.0f};
};

/// What an event does besides changing the world: a key that is none of
/// the world's or the display's (a camera key) goes to it.
using OtherKey = std::function<void(const KeyRow& row)>;

/// Applies `event` (an End or Rewind event does nothing: going back is a
/// history's, see playground/History.h); a Grab of a node the body
/// has not, or of a pinned node, holds nothing.
void applyEvent(World& world, Display& display, const SceneEvent& event, Hold& hold, const OtherKey& otherKey = {});
/// What happens before every step: the held node is pulled.
void beforeStep(World& world, const Hold& hold);

/// Checks what io/Events.h leaves to the playground: every `set` names a
/// setting, every `body` file is a body (read into the event). False with
/// one line "FILE:LINE: what is wrong" in `error`.
bool checkEvents(std::vector<SceneEvent>& events, const std::string& fileName, std::string& error);
/// Reads and checks an events file.
bool readEvents(const std::string& fileName, std::vector<SceneEvent>& events, std::string& error);

/// Plays a sorted list of events against a world step by step.
class EventPlayer {
public:
    /// With `camera`, the camera lines of the events set it (the camera keys
    /// go to `otherKey`), and with `pan` the pan lines set that.
    explicit EventPlayer(const std::vector<SceneEvent>& events, OtherKey otherKey = {}, Camera* camera = nullptr,
                         Vec3* pan = nullptr)
        : events_(events), otherKey_(std::move(otherKey)), camera_(camera), pan_(pan) {}
    /// Applies the events due once `done` steps are done.
    void applyDue(World& world, long long done);
    /// Applies every event not yet applied.
    void applyRest(World& world);
    const Hold& hold() const { return hold_; }
    const Display& display() const { return display_; }

private:
    void apply(World& world, const SceneEvent& event);

    const std::vector<SceneEvent>& events_;
    OtherKey otherKey_;
    Camera* camera_;
    Vec3* pan_;
    std::size_t next_ = 0;
    Hold hold_;
    Display display_;
    bool started_ = false;
};

/// Runs `steps` steps of `world` with `events` as `wobble run` does:
/// before each step the events due, then the grab spring, then the step;
/// `afterStep(done)` after each (for a trace), stopping when the state is
/// no longer finite. Returns the step after which it was not, or -1.
template <class AfterStep>
long long playEvents(World& world, const std::vector<SceneEvent>& events, long long steps, AfterStep afterStep) {
    EventPlayer player(events);
    for (long long s = 0; s < steps; ++s) {
        player.applyDue(world, s);
        beforeStep(world, player.hold());
        world.step();
        afterStep(s + 1);
        if (!world.isFinite()) return s + 1;
    }
    player.applyDue(world, steps);
    player.applyRest(world);
    return -1;
}

}  // namespace playground
