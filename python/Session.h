#pragma once

// A scene as Python drives it: a world with what is shown of it, the
// camera, the grab spring and the steps done. Every action is the one
// `wobble run` replays from an events file (playground/Script.h), so a run
// driven from Python ends in the state `wobble run --state` writes for the
// same keys at the same steps.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "playground/Script.h"
#include "render/Frame.h"
#include "scene/Camera.h"
#include "sim/World.h"
#include "stage/Stage.h"

namespace wobbleton {

/// The variant called `name`; InputError naming the variants when there is none.
const SceneVariant& variantNamed(const std::string& name);

class Session {
public:
    Session(const SceneVariant& variant, Body body);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// Steps `count` times as `wobble run` does: the grab spring, then the
    /// step. NonFiniteError, after the step that lost the body's numbers.
    void step(long long count);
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

    /// The frame of the scene as the playground's stage fills it, seen
    /// through the scene's camera.
    const render::Frame& frame();

    const World& world() const { return world_; }
    const playground::Hold& hold() const { return hold_; }
    const playground::Display& display() const { return display_; }
    /// Steps done since the scene was made or last reset.
    long long steps() const { return steps_; }
    /// Held while the scene is read or changed: Python may step one scene
    /// on one thread while it reads it on another.
    std::mutex& mutex() { return mutex_; }

private:
    /// A new body (or variant): the renderer's copy of the node numbers is
    /// stale, in this scene and in every other (one renderer draws them all).
    void newShape();
    void startAgain();

    World world_;
    playground::Display display_;
    playground::Hold hold_;
    Camera camera_;
    long long steps_ = 0;
    int threads_ = -1;  ///< as last given to setThreads; -1: not yet
    std::uint64_t shapeRevision_ = 0;
    stage::Stage stage_;
    std::mutex mutex_;
};

}  // namespace wobbleton
