#pragma once

// A scene as Python drives it: a world with what is shown of it, the
// camera, the grab spring and the steps done. Every action is the one
// `wobble run` replays from an events file (playground/Script.h), so a run
// driven from Python ends in the state `wobble run --state` writes for the
// same keys at the same steps.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "model/Camera.h"
#include "playground/Scenes.h"
#include "playground/Script.h"
#include "render/Frame.h"
#include "sim/World.h"
#include "stage/Stage.h"

namespace wobbleton {

/// The variant called `name`; InputError naming the variants when there is none.
const SceneVariant& variantNamed(const std::string& name);

/// What the guard does when it finds the world broken (see
/// playground::Playground::whatBroke): raise BlowUpError, or only note it
/// (fault()) and stop stepping.
enum class OnFault { Raise, Flag };

/// The guard's verdict: the step it stopped at, what broke, and the whole
/// message, naming the settings to lower.
struct BlowUpError : std::runtime_error {
    BlowUpError(const std::string& message, long long step) : std::runtime_error(message), step(step) {}
    long long step;
};

/// A scene's whole state at one step, as the playground's history keeps it:
/// the world's bodies and obstacles, its state to the bit, what is shown,
/// the hold, the steps and what the guard knows.
struct Snapshot {
    std::shared_ptr<const World::Setup> setup;
    WorldState state;
    playground::Display display;
    playground::Hold hold;
    long long steps = 0;
    float peakEnergy = 0.0f;
    std::string fault;
    long long faultStep = -1;
};

class Session {
public:
    Session(const SceneVariant& variant, Body body);
    /// The world of a scene file, as `wobble run --scene` starts it.
    explicit Session(std::shared_ptr<const playground::LoadedScene> scene);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// Steps `count` times as `wobble run` does: the grab spring, then the
    /// step, then the guard's judgement. Once it finds the world broken,
    /// BlowUpError (or, flagging, fault() says so and no step is taken
    /// until a reset or a restore); false then.
    bool step(long long count);
    void setOnFault(OnFault onFault) { onFault_ = onFault; }
    OnFault onFault() const { return onFault_; }
    /// The guard's message once it found the world broken, else empty.
    const std::string& fault() const { return fault_; }
    long long faultStep() const { return faultStep_; }

    /// The state now, and back to one taken of this scene or its copy.
    Snapshot snapshot() const;
    void restore(const Snapshot& snapshot);
    /// The scene file it was made from, or null.
    const playground::LoadedScene* scene() const { return scene_.get(); }
    /// Whether its bodies are those it was made with (no material changed since).
    bool bodiesAsMade() const { return setup_ == madeSetup_; }
    /// Steps on `threads` threads from the next step on; 0: as `wobble run`
    /// does without --threads (the machine's threads, for large bodies only).
    void setThreads(int threads);

    /// The key named `key` (a character, or a name of the key table such as
    /// "space" or "backspace") as the playground carries it out: the world's
    /// keys act on the world, the display's on what render() shows, the
    /// camera's on the camera; backspace resets and "." steps once. A key
    /// of the playground's clock or its window does nothing to a scene:
    /// InputError, as for a key the table has not.
    void key(std::string_view key);
    /// A setting by its name in either spelling (playground/Settings.h).
    void set(std::string_view name, double value);
    double get(std::string_view name) const;
    /// The body built again with material value `name` at `value`, from its
    /// start (the settings the material does not give are kept).
    void setMaterial(std::string_view name, double value);
    /// The other scene with the same body, from its start.
    void setVariant(const SceneVariant& variant);
    /// The grab spring pulls node `node` towards `target` before every step
    /// until release(); InputError for a node the body has not or a pinned one.
    void grab(int node, const Vec3& target);
    void release();
    /// A ball as the g key drops it.
    void dropBall();
    /// A ball dropped at `at` (the heavy ball put there at rest).
    void dropBallAt(const Vec3& at);
    /// Back to the start: the body as built, the start settings, no grab.
    void reset();

    /// What a picture may ask of the view instead of the scene's camera, in
    /// model units and degrees; each left out is the camera's.
    struct ViewChange {
        std::optional<Vec3> eye, target;
        std::optional<float> fieldOfView;
    };
    /// The frame of the scene as the playground's stage fills it, seen
    /// through the scene's camera (changed as `change` asks).
    const render::Frame& frame(const ViewChange& change = {});

    const World& world() const { return world_; }
    /// Counts the energy ledger from the next step (see World::setEnergyLedger).
    void setEnergyLedger(bool on) { world_.setEnergyLedger(on); }
    /// Changes the nodes through `change(nodes)`; the world takes them in at the next step.
    template <class Change>
    void setNodes(Change change) {
        change(world_.nodes());
    }
    const playground::Hold& hold() const { return hold_; }
    const playground::Display& display() const { return display_; }
    /// Steps done since the scene was made or last reset.
    long long steps() const { return steps_; }
    /// Held while the scene is read or changed: Python may step one scene
    /// on one thread while it reads it on another.
    std::mutex& mutex() { return mutex_; }

private:
    /// The guard after a step; false once it stopped the world.
    bool judge(bool wholeCheck);
    void trip(const std::string& what);
    /// A new body (or variant): the renderer's copy of the node numbers is
    /// stale, in this scene and in every other (one renderer draws them all).
    void newShape();
    void startAgain();

    std::shared_ptr<const playground::LoadedScene> scene_;
    World world_;
    playground::Display display_;
    playground::Hold hold_;
    Camera camera_;
    long long steps_ = 0;
    int threads_ = -1;  ///< as last given to setThreads; -1: not yet
    std::uint64_t shapeRevision_ = 0;
    /// The world's bodies and obstacles since the last change of them.
    std::shared_ptr<const World::Setup> setup_, madeSetup_;
    stage::Stage stage_;
    std::mutex mutex_;
    OnFault onFault_ = OnFault::Raise;
    float peakEnergy_ = 0.0f;
    std::string fault_;
    long long faultStep_ = -1;
};

}  // namespace wobbleton
