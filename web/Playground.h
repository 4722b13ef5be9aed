#pragma once

// The page's playground: the actions the panel, the keys and the mouse call
// on the scene, the clock that paces the steps, the guard that stops a body
// that blew up, and the figures the readout and the plots show. No GL and no
// browser here: web/Shell.cpp draws and routes the input, web/PageApi.cpp
// lets the page's script call the actions.

#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "app/Camera.h"
#include "sim/Scene.h"

namespace web {

/// Paces the model against the wall clock: a fixed number of steps per
/// second of wall time (times the speed), whatever the frame rate, so the
/// body moves as fast in a 60-frame browser tab as on a faster screen.
class ModelClock {
public:
    /// Steps per second at speed 1, as in the desktop playground.
    static constexpr double kStepsPerSecond = 60.0;
    /// A frame never runs more steps than this; a slower machine or a
    /// hidden tab lets the model fall behind instead of freezing the page.
    static constexpr int kMaxStepsPerFrame = 32;
    /// Slow motion and fast-forward halve or double the speed within these.
    static constexpr double kSlowest = 1.0 / 16.0;
    static constexpr double kFastest = 16.0;

    /// Adds `seconds` of wall time; returns the whole steps now due.
    int stepsDue(double seconds);
    /// Forgets the time owed (after a pause).
    void restart() { owed_ = 0.0; }
    /// Half the speed (down to kSlowest) or double it (up to kFastest).
    void slower();
    void faster();

    double speed = 1.0;  ///< multiplies kStepsPerSecond

private:
    double owed_ = 0.0;  ///< steps owed, fractions kept for the next frame
};

/// One point of the plots.
struct HistorySample {
    long long step;
    float volume;
    float kineticEnergy;  ///< of the body's nodes, without the balls
};

/// What the readout shows.
struct Readout {
    long long step = 0;
    double modelTime = 0.0;  ///< model time units since the start or reset
    int nodes = 0, springs = 0, triangles = 0, balls = 0;
    float volume = 0.0f;
    float pressure = 0.0f;        ///< the inflate ramp's factor
    float insidePressure = 0.0f;  ///< the gas pressure inside the body
    float kineticEnergy = 0.0f;
    bool finite = true, paused = false, inflating = false;
    int grabbed = -1;          ///< the node held by the mouse, or -1
    long long blownUpAt = -1;  ///< the step the guard stopped at, or -1
};

/// The scene with everything the page does to it. Every action is a method,
/// so the panel, the keys, the mouse and the testing hook share them.
class Playground {
public:
    /// Plot points kept: 20 seconds at speed 1.
    static constexpr std::size_t kHistoryLength = 2400;

    /// The scene of `variant` with `body`.
    Playground(const SceneVariant& variant, Body body, std::string bodyName);

    // ---- the body and the scene
    /// Parses mesh text and runs it; on a fault keeps the body it had and
    /// puts the parser's one-line message in `error`.
    bool loadMesh(std::string_view text, const std::string& name, std::string& error);
    /// Builds a generated shape (see tools/MeshGenerator.h) and runs it.
    bool generateShape(const std::string& shape, int level, double size, std::string& error);
    /// The body built again from its mesh with another material (the
    /// material sliders), from its start.
    void setMaterial(const Material& material);
    /// The body's mesh text with its material, to save.
    std::string meshText() const;
    /// The other scene (falling balls or the heavy ball) with the same body.
    void setVariant(const SceneVariant& variant);
    /// Counts every change of body (for the renderer's upload).
    std::uint64_t bodyRevision() const { return bodyRevision_; }
    const std::string& bodyName() const { return bodyName_; }

    // ---- actions
    void setPaused(bool paused);
    void togglePause() { setPaused(!paused_); }
    bool paused() const { return paused_; }
    /// One step (while paused: the step button).
    void stepOnce();
    /// Back to the start: the body as built, the start tuning.
    void reset();
    /// A new falling ball, or the heavy ball put back on top.
    void dropBall();
    /// Key codes beside the printable characters.
    static constexpr unsigned char kKeyBackspace = 8;
    /// A key of the desktop programs (scene keys a e g m n r s t, camera
    /// keys h i j k l u) or of the desktop playground: space pauses, '.'
    /// steps once while paused, backspace resets, '[' and ']' halve and
    /// double the speed, c puts the camera back. False for keys without a
    /// command.
    bool key(unsigned char key);
    /// Changes the step's values (the sliders).
    void setTuning(const SceneTuning& tuning) { scene_->setTuning(tuning); }

    // ---- the mouse
    /// Takes hold of node `node` where it is; false for a pinned node,
    /// which stays on the floor.
    bool grab(int node);
    /// Moves the held node to `at` (model units).
    void moveGrab(const Vec3& at);
    /// Lets the held node go.
    void release();
    int grabbed() const { return grabbed_; }

    // ---- every frame
    /// Runs the steps the clock owes for `seconds` of wall time.
    void advance(double seconds);

    Scene& scene() { return *scene_; }
    const Scene& scene() const { return *scene_; }
    Camera& camera() { return camera_; }
    const Camera& camera() const { return camera_; }
    /// Added to the eye and the look-at point by panning (camera units).
    Vec3& pan() { return pan_; }
    const Vec3& pan() const { return pan_; }
    ModelClock& clock() { return clock_; }
    const ModelClock& clock() const { return clock_; }
    Readout readout() const;
    const std::deque<HistorySample>& history() const { return history_; }
    /// The guard's message once the body blew up, else empty.
    const std::string& guardMessage() const { return guardMessage_; }

private:
    void stepGuarded();
    void holdGrabbed();
    void restart();

    std::unique_ptr<Scene> scene_;
    std::string bodyName_;
    std::uint64_t bodyRevision_ = 1;
    Camera camera_;
    Vec3 pan_{0.0f, 0.0f, 0.0f};
    ModelClock clock_;
    bool paused_ = false;
    long long steps_ = 0;
    double modelTime_ = 0.0;
    int grabbed_ = -1;
    Vec3 grabTarget_{0.0f, 0.0f, 0.0f};
    long long blownUpAt_ = -1;
    std::string guardMessage_;
    std::deque<HistorySample> history_;
};

/// The kinetic energy of the body's nodes.
float kineticEnergy(const Scene& scene);

}  // namespace web
