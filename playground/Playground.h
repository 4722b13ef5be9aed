#pragma once

// The playground: the actions the panel, the keys and the mouse call on the
// scene, the clock that paces the steps, the guard that stops a body that
// blew up, the recorder of what the user did, and the figures the readout
// and the plots show. No GL and no window here: the desktop shell (view/)
// and the browser's (web/) draw and route the input.

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/Events.h"
#include "playground/Script.h"
#include "scene/Camera.h"
#include "sim/Scene.h"

namespace playground {

/// Paces the model against the wall clock: a fixed number of steps per
/// second of wall time (times the speed), whatever the frame rate, so the
/// body moves as fast on a 60-frame screen as on a faster one.
class ModelClock {
public:
    /// Steps per second at speed 1.
    static constexpr double kStepsPerSecond = 60.0;
    /// A frame never runs more steps than this; a slower machine or a
    /// hidden tab lets the model fall behind instead of freezing.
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
    int nodes = 0, springs = 0, triangles = 0, balls = 0, pinned = 0;
    float volume = 0.0f;
    float pressure = 0.0f;        ///< the inflate ramp's factor
    float insidePressure = 0.0f;  ///< the gas pressure inside the body
    float kineticEnergy = 0.0f;
    float lowest = 0.0f, highest = 0.0f;  ///< heights of the lowest and highest node
    bool finite = true, paused = false, inflating = false;
    int grabbed = -1;          ///< the node held by the mouse, or -1
    long long blownUpAt = -1;  ///< the step the guard stopped at, or -1
};

/// Writes what changes the scene to an events file as it happens (see
/// io/Events.h), so `wobble run --events FILE` replays the session.
class Recorder {
public:
    /// Opens `fileName` for writing; on failure returns null with the reason in `error`.
    static std::unique_ptr<Recorder> open(const std::string& fileName, std::string& error);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    /// A comment line (the body and variant the record was made with).
    void comment(const std::string& text);
    void write(const SceneEvent& event);
    /// The end line with `steps`, then closes the file; later writes do nothing.
    void finish(long long steps);
    bool finished() const { return file_ == nullptr; }

private:
    explicit Recorder(std::FILE* file) : file_(file) {}
    std::FILE* file_;
};

/// The scene with everything the user does to it. Every action is a method,
/// so the panel, the keys, the mouse and the testing hooks share them; each
/// that changes the scene goes to the recorder, if there is one.
class Playground {
public:
    /// Plot points kept.
    static constexpr std::size_t kHistoryLength = 1000;
    /// The guard stops a body whose kinetic energy grows past this many
    /// times the largest it had in the steps before: it is running away.
    static constexpr float kRunawayFactor = 1000.0f;
    /// ... but never below this energy, so a body at rest that starts moving
    /// is not stopped.
    static constexpr float kRunawayFloor = 1000.0f;

    /// Bodies with this many nodes or more are judged by the guard once per
    /// frame (and plotted once per frame), after the frame's steps, rather
    /// than after every step; the state kept for the guard is the frame's
    /// start either way.
    static constexpr int kJudgedEachStepBelow = 4096;

    /// The scene of `variant` with `body`.
    Playground(const SceneVariant& variant, Body body, std::string bodyName);

    // ---- the body and the scene
    /// Parses mesh text and runs it; on a fault keeps the body it had and
    /// puts the parser's one-line message in `error`.
    bool loadMesh(std::string_view text, const std::string& name, std::string& error);
    /// Runs `body` instead of the body it had, from the start.
    void setBody(Body body, const std::string& name);
    /// The body built again from its mesh with another material (the
    /// material sliders), from its start; false with the parser's message in
    /// `error` when the material does not fit the body.
    bool setMaterial(const Material& material, std::string& error);
    /// The body's mesh text with its material, to save.
    std::string meshText() const;
    /// The other scene (falling balls or the heavy ball) with the same body.
    void setVariant(const SceneVariant& variant);
    /// Counts every change of body (for the renderer's upload).
    std::uint64_t bodyRevision() const { return bodyRevision_; }
    const std::string& bodyName() const { return bodyName_; }

    // ---- recording
    /// Records every later change to `recorder`, counting steps from now:
    /// start it on a scene as new (just built, reset or given a body), as
    /// `wobble run` starts. A change of body or variant ends the record,
    /// which replays only with the body it began with.
    void record(std::unique_ptr<Recorder> recorder);
    /// Writes the end line of the record (at exit).
    void finishRecord();
    /// Steps done since the playground started, resets included; the
    /// record counts from where it began.
    long long totalSteps() const { return totalSteps_; }

    // ---- actions
    void setPaused(bool paused);
    void togglePause() { setPaused(!paused_); }
    bool paused() const { return paused_; }
    /// One step (while paused: the step key).
    void stepOnce();
    /// Back to the start: the body as built, the start tuning.
    void reset();
    /// A new falling ball, or the heavy ball put back on top.
    void dropBall();
    /// A ball dropped at `at` (model units).
    void dropBallAt(const Vec3& at);
    /// Key codes beside the printable characters.
    static constexpr unsigned char kKeyBackspace = 8;
    /// A key of the programs (scene keys a e g m n r s t, camera keys h i j
    /// k l u) or of the playground: space pauses, '.' steps once while
    /// paused, backspace resets, '[' and ']' halve and double the speed, c
    /// puts the camera back. False for keys without a command.
    bool key(unsigned char key);
    /// Changes the step's values (the sliders).
    void setTuning(const SceneTuning& tuning);
    /// Changes one setting (see kSettingNames).
    void setSetting(const std::string& name, double value);

    // ---- the mouse
    /// Takes hold of node `node`, its target where it is; false for a
    /// pinned node, which stays on the floor.
    bool grab(int node);
    /// Moves the held node's target to `at` (model units): the grab spring
    /// pulls it there step by step.
    void moveGrab(const Vec3& at);
    /// Lets the held node go.
    void release();
    int grabbed() const { return hold_.node; }
    const Vec3& grabTarget() const { return hold_.target; }

    // ---- every frame
    /// Runs the steps the clock owes for `seconds` of wall time.
    void advance(double seconds);
    /// Steps on `threads` threads, for bodies of `fromNodes` nodes or more
    /// (see Scene::setThreads); any count gives the same bits.
    void setThreads(int threads, int fromNodes = Scene::kThreadedNodes);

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
    /// The largest time step at which the body's stiffest spring still steps
    /// stably with the scene's substeps, estimated from the springs as they
    /// are now (model time units).
    double stableTimeStep() const;

private:
    /// The state the steps of a frame may lose, kept to go back to when the
    /// guard trips: kept once per frame rather than per step, since a copy
    /// of a large body costs as much as a step.
    struct Snapshot {
        std::vector<Node> nodes;
        std::vector<Ball> balls;
        Node heavyBall{0.0f, 0.0f, 0.0f};
        float volume = 0.0f, pressure = 0.0f;
        long long steps = 0;
        double modelTime = 0.0;
    };

    /// One step; with `judgeEachStep`, the guard's whole check and a plot
    /// point after it, else only the cheap check of the volume.
    void stepGuarded(bool judgeEachStep);
    /// The guard's check of the state now: false after tripping.
    bool judge();
    /// A plot point of the state now.
    void sample();
    void restart();
    void keep(Snapshot& snapshot) const;
    void restore(const Snapshot& snapshot);
    void trip(const std::string& what);
    void note(const SceneEvent& event);
    void noteSetting(const std::string& name);

    std::unique_ptr<Scene> scene_;
    std::string bodyName_;
    std::uint64_t bodyRevision_ = 1;
    Camera camera_;
    Vec3 pan_{0.0f, 0.0f, 0.0f};
    ModelClock clock_;
    bool paused_ = false;
    long long steps_ = 0;
    long long totalSteps_ = 0;
    double modelTime_ = 0.0;
    Hold hold_;
    long long blownUpAt_ = -1;
    std::string guardMessage_;
    std::deque<HistorySample> history_;
    float peakEnergy_ = 0.0f;
    float energy_ = 0.0f;  ///< the kinetic energy the guard last measured
    Snapshot lastGood_;
    std::unique_ptr<Recorder> recorder_;
    long long recordFrom_ = 0;  ///< totalSteps_ when the record began
    int threads_ = 1;
    int threadedNodes_ = Scene::kThreadedNodes;  ///< bodies smaller than this step on one thread
};

/// The kinetic energy of the body's nodes.
float kineticEnergy(const Scene& scene);

}  // namespace playground
