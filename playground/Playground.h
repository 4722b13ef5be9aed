#pragma once

// The playground: the actions the panel, the keys and the mouse call on the
// world, the clock that paces the steps, the guard that stops a body that
// blew up, the recorder of what the user did, and the figures the readout
// and the plots show. No GL and no window here: the desktop shell (view/)
// and the browser's (web/) draw and route the input.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/Camera.h"
#include "playground/History.h"
#include "playground/Instruments.h"
#include "playground/Keys.h"
#include "playground/ModelClock.h"
#include "playground/Recorder.h"
#include "playground/Scenes.h"
#include "playground/Script.h"
#include "sim/World.h"

namespace playground {

/// One point of the plots.
struct HistorySample {
    long long step;
    float volume;                     ///< of the (first) body
    float kineticEnergy;              ///< of the bodies' nodes, without the balls
    std::vector<float> volumes = {};  ///< of every body, in a world of several
};

/// What the readout shows of one body of a world.
struct BodyReadout {
    std::string name;  ///< its mesh file
    int nodes = 0;
    float volume = 0.0f, gas = 0.0f, insidePressure = 0.0f;
    long long tornAt = -1;  ///< the timeline's step its skin tore, or -1
};

/// What the readout shows.
struct Readout {
    long long step = 0;      ///< the timeline's step (Playground::totalSteps), as the time slider counts
    double modelTime = 0.0;  ///< model time units since the start or reset
    int nodes = 0, springs = 0, bendingSprings = 0, triangles = 0, balls = 0, pinned = 0;
    int ballsGone = 0;  ///< balls that left the scene since the start
    float volume = 0.0f;
    float pressure = 0.0f;        ///< the inflate ramp's factor
    float insidePressure = 0.0f;  ///< the gas pressure inside the body
    float kineticEnergy = 0.0f;
    float lowest = 0.0f, highest = 0.0f;  ///< heights of the lowest and highest node
    float timeStep = 0.0f;                ///< the time step setting
    int substeps = 1;
    bool finite = true, paused = false, inflating = false;
    int grabbed = -1;                 ///< the node held by the mouse, or -1
    long long blownUpAt = -1;         ///< the timeline's step the guard stopped at, or -1
    std::vector<BodyReadout> bodies;  ///< each body of the world, in the scene file's order
    int obstacles = 0;
    /// The energy ledger as of the last step, summed over every body and ball.
    EnergyLedger ledger;
    int picked = -1;       ///< the node whose forces are shown, or -1
    int selectedBody = 0;  ///< the body of the gas law's diagram: the picked node's
    GasPoint gas{};        ///< that body's point in the diagram now
};

/// The world with everything the user does to it. Every action is a method,
/// so the panel, the keys, the mouse and the testing hooks share them; each
/// that changes the world goes to the recorder, if there is one.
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
    /// A free node this far below the floor (model units) has gone through
    /// it: the floor turns a node's speed once it is a little below, never
    /// this much.
    static constexpr float kFarBelowFloor = 1.0f;
    /// What broke in `world`'s state now, the guard's words; null while it
    /// is sound: a number no longer finite, a skin turned inside out (an
    /// untorn body's volume below zero), a node far below the floor.
    static const char* whatBroke(const World& world);
    /// What the guard advises once it stopped `world`: the substep it ran
    /// with, the longest its body is stable with now, and which settings to
    /// lower or raise.
    static std::string lowerAdvice(const World& world);
    /// Bodies with this many nodes or more are judged by the guard once per
    /// frame (and plotted once per frame), after the frame's steps, rather
    /// than after every step; the state kept for the guard is the frame's
    /// start either way.
    static constexpr int kJudgedEachStepBelow = 4096;

    /// The world of `variant` with `body`.
    Playground(const SceneVariant& variant, Body body, std::string bodyName);

    // ---- the body and the world
    /// Parses mesh text and runs it; on a fault keeps the body it had and
    /// puts the parser's one-line message in `error`.
    bool loadMesh(std::string_view text, const std::string& name, std::string& error);
    /// Runs `body` instead of the body it had, from the start. The record
    /// keeps a copy of it beside itself; false with the problem in `error`
    /// when that copy cannot be written (the body runs all the same).
    bool setBody(Body body, const std::string& name, std::string& error);
    /// The body built again with material value `name` at `value`, from its
    /// start (see changeMaterial); false with the problem in `error` when
    /// the value does not fit.
    bool setMaterial(std::string_view name, double value, std::string& error);
    /// Runs the world of scene file `scene` from its start, with the view it
    /// names. The record keeps a copy of it and its bodies beside itself;
    /// false with the problem in `error` when that copy cannot be written.
    bool setScene(const LoadedScene& scene, std::string& error);
    /// The scene file the world came from, or null when it runs a body of its own.
    const LoadedScene* scene() const { return scene_.get(); }
    /// The body's mesh text with its material, to save.
    std::string meshText() const;
    /// The other scene (falling balls or the heavy ball) with the same body.
    void setVariant(const SceneVariant& variant);
    /// Counts every change of body (for the renderer's upload).
    std::uint64_t bodyRevision() const { return bodyRevision_; }
    const std::string& bodyName() const { return bodyName_; }

    // ---- recording
    /// Records every later change to `recorder`, counting steps from now,
    /// beginning with the variant and the body as they are (the body's mesh
    /// file is written beside the record), so the record replays on its
    /// own: start it on a world as new (just built, reset or given a body).
    bool record(std::unique_ptr<Recorder> recorder, std::string& error);
    /// Writes the end line of the record (at exit).
    void finishRecord();
    bool recording() const { return recorder_ && !recorder_->finished(); }
    /// The step of the timeline shown: steps done since the playground
    /// started, resets included, less those gone back; the record counts
    /// from where it began.
    long long totalSteps() const { return totalSteps_; }

    // ---- time in the learner's hands
    /// The last step of the timeline: after going back, the steps up to it
    /// are kept, and stepping on goes through them again to the state left.
    long long timelineEnd() const { return timeline_.end(); }
    /// The first step the playground can go back to: the history it keeps
    /// (at least 600 steps and 10 model time units), not before the record began.
    long long earliestStep() const;
    /// Puts the world at step `step` of the timeline, exactly as it was
    /// then; a change made there starts a new history (the record says
    /// `rewind`). False, with how far back it can go in `error`, outside
    /// the kept steps.
    bool goTo(long long step, std::string& error);
    /// One step back (pausing first).
    bool stepBack(std::string& error);
    const History& timeline() const { return timeline_; }

    // ---- comparing two runs
    /// Freezes a copy of the run as it is now: from then on the copy steps
    /// beside the run and takes what the user does to the world (keys, the
    /// mouse, drops, a reset) but keeps the settings and material it had.
    /// A change of material starts both from the start of their bodies;
    /// another body or scene ends the comparison, keeping the run.
    void startCompare();
    bool comparing() const { return ghost_ != nullptr; }
    /// The copy, or null.
    const World* ghost() const { return ghost_.get(); }
    /// The step of the timeline where the comparison began.
    long long compareFrom() const { return compareFrom_; }
    const std::deque<HistorySample>& ghostHistory() const { return ghostHistory_; }
    /// The copy's step when its numbers were lost (it stops there), or -1.
    long long ghostLostAt() const { return ghostLostAt_; }
    /// Whether the copy can be kept: not lost, and the comparison began after
    /// the first step the playground can go back to.
    bool canKeepCopy() const;
    /// Ends the comparison keeping the run, or (`keepCopy`) the copy: the
    /// run goes back to where the comparison began and does again what the
    /// copy did, to the copy's bits (the record says so with a rewind).
    void endCompare(bool keepCopy);
    /// What happened to the last comparison (the run blew up and the copy
    /// was kept), or empty.
    const std::string& compareNotice() const { return compareNotice_; }

    // ---- actions
    /// Carries out an action of the clock, the world, what is shown or the
    /// camera; false for the shell's own (screenshot, help, quit...).
    bool act(Action action);
    /// The action of `key` in either shell, as act() does it.
    bool key(unsigned char key);
    void setPaused(bool paused);
    void togglePause() { setPaused(!paused_); }
    bool paused() const { return paused_; }
    /// One step (while paused: the step key).
    void stepOnce();
    /// Back to the start: the body as built, the start settings.
    void reset();
    /// A new falling ball, or the heavy ball put back on top.
    void dropBall() { act(Action::DropBall); }
    /// A ball dropped at `at` (model units).
    void dropBallAt(const Vec3& at);
    /// Changes a setting by its name in either spelling (playground/Settings.h);
    /// false, changing nothing, for an unknown name or a value the setting
    /// cannot take (acceptsValue, the one check every door passes through),
    /// with why in `why` when given.
    bool setSetting(std::string_view name, double value, std::string* why = nullptr);
    /// A setting's value now.
    double setting(std::string_view name) const;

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
    /// (see World::setThreads); any count gives the same bits.
    void setThreads(int threads, int fromNodes = World::kThreadedNodes);

    World& world() { return *world_; }
    const World& world() const { return *world_; }
    Display& display() { return display_; }
    const Display& display() const { return display_; }
    Camera& camera() { return camera_; }
    const Camera& camera() const { return camera_; }
    /// Added to the eye and the look-at point by panning (camera units).
    Vec3& pan() { return pan_; }
    const Vec3& pan() const { return pan_; }
    ModelClock& clock() { return clock_; }
    const ModelClock& clock() const { return clock_; }
    Readout readout() const;
    const std::deque<HistorySample>& history() const { return history_; }
    /// The energy ledger over the last steps, and the selected body's path
    /// in the gas law's diagram (as many points as the plots keep).
    const std::deque<LedgerSample>& ledgerHistory() const { return ledgerHistory_; }
    const std::deque<GasPoint>& gasPath() const { return gasPath_; }

    // ---- the instruments: they read the world, never change it
    /// Picks node `node` to see the forces on it (-1, or a node the body
    /// has not, picks none); its body becomes the one of the gas law's
    /// diagram. Not an event: the record and the world know nothing of it.
    void pick(int node);
    int picked() const { return picked_; }
    int selectedBody() const { return selectedBody_; }
    /// The guard's message once the body blew up, else empty.
    const std::string& guardMessage() const { return guardMessage_; }

private:
    /// One step; with `judgeEachStep`, the guard's whole check and a plot
    /// point after it, else only the cheap check of the volume.
    void stepGuarded(bool judgeEachStep);
    /// The guard's check of the state now: false after tripping.
    bool judge();
    /// A plot point of the state now.
    void sample();
    /// The instruments' points of the state now, at the scene's step `step`.
    void sampleInstruments(long long step);
    /// Back to step `step`: the plots' later points go.
    void trimPlots(long long step);
    /// A new body: no node picked, the first body's diagram.
    void unpick();
    /// The figures and the clock from the start, after the world started again.
    void restart();
    void trip(const std::string& what);
    /// One step along the kept future.
    void replayStep();
    /// To `step` of the timeline, without a word to the guard.
    void moveTo(long long step);
    Marks marks() const { return {display_, hold_, steps_, modelTime_}; }
    void takeMarks(const Marks& marks);
    /// What the history calls after each step it takes: the guard's peak and a plot point.
    void afterReplayStep(const World& world, const Marks& marks);
    /// A change back in time: the steps after it go (the record says how many).
    void dropFuture();
    /// Does again what `event` did, as the user's own action.
    void redo(const SceneEvent& event);
    /// What the copy takes of an event of the run.
    void toGhost(const SceneEvent& event);
    void stepGhost();
    /// An event into the history, and the record (note) or not (noteTimeline).
    void noteTimeline(const SceneEvent& event);
    void note(const SceneEvent& event);
    void noteKey(Action action);
    /// The camera into the record when it moved since the record last said it.
    void noteCamera();
    bool noteBody(std::string& error);
    bool noteScene(std::string& error);

    std::unique_ptr<World> world_;  ///< held apart, so a playground can be moved
    Display display_;
    std::string bodyName_;
    std::shared_ptr<const LoadedScene> scene_;  ///< as read; the world may have changed its material since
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
    std::deque<LedgerSample> ledgerHistory_;
    std::deque<GasPoint> gasPath_;
    int picked_ = -1;
    int selectedBody_ = 0;
    float peakEnergy_ = 0.0f;
    float energy_ = 0.0f;  ///< the kinetic energy the guard last measured
    History timeline_;
    long long frameStart_ = 0;  ///< the timeline's step before this frame's steps, for the guard
    std::unique_ptr<Recorder> recorder_;
    long long recordFrom_ = 0;  ///< totalSteps_ when the record began
    Camera recordedCamera_;     ///< the camera as the record last said it
    Vec3 recordedPan_;          ///< the pan as the record last said it (a replay starts unpanned)

    std::unique_ptr<World> ghost_;  ///< the copy being compared, or null
    Display ghostDisplay_;
    Hold ghostHold_;
    std::deque<HistorySample> ghostHistory_;
    std::vector<SceneEvent> ghostEvents_;     ///< what the copy took, at the timeline's steps
    std::vector<SceneEvent> compareStartAt_;  ///< the run's events at its first step, before it began
    long long compareFrom_ = -1;
    long long ghostLostAt_ = -1;
    std::string compareNotice_;
};

}  // namespace playground
