#pragma once

// The timeline of a world: the states it went through, kept so a learner
// can go back and forth. Every run is deterministic to the bit, so the
// history keeps the world's whole state only every few steps (a ring of
// snapshots) and the events applied since; any step in between is the
// nearest snapshot before it stepped on with the same events. Going back
// keeps the steps after as the future: going forward again steps through
// them to the state it left. A change made back in time drops that future
// and starts a new history from there.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "io/Events.h"
#include "playground/Script.h"
#include "sim/World.h"

namespace playground {

/// What goes back and forth with the world besides its state: what is
/// shown, the mouse's hold, and the scene's own count and clock since its
/// start (a reset or a new body starts them again).
struct Marks {
    Display display;
    Hold hold;
    long long sceneSteps = 0;
    double modelTime = 0.0;
};

class History {
public:
    /// How much it keeps.
    struct Limits {
        /// It keeps at least this many steps back, and at least this much
        /// model time; negative: everything since the start.
        long long steps;
        double modelTime;
        /// A snapshot every this many steps of the timeline.
        int every;
        /// At most this many snapshots: past it, every other one goes and
        /// the snapshots are twice as far apart (a run kept whole).
        int snapshots;
    };
    /// The playground's: 10 seconds of play at speed 1 (600 steps), and 10
    /// model time units (200 steps at the shipped time step, more at a
    /// shorter one).
    static constexpr Limits kPlayground{600, 10.0, 30, 48};
    /// A replay's: everything from the start.
    static constexpr Limits kWhole{-1, -1.0, 30, 64};

    explicit History(Limits limits = kPlayground) : limits_(limits), every_(limits.every) {}

    /// Starts the timeline at step `step` of the world as it is now.
    void begin(const World& world, long long step, const Marks& marks);
    /// The step shown, the last step of the timeline, and the first it can go back to.
    long long now() const { return now_; }
    long long end() const { return end_; }
    long long earliest() const { return snapshots_.empty() ? now_ : snapshots_.front().step; }
    /// The model time from earliest() to now().
    double timeBack() const { return snapshots_.empty() ? 0.0 : nowTime_ - snapshots_.front().time; }

    /// An event applied to the world at now(): replayed whenever the history
    /// steps through this step again; `world` as the event left it (its
    /// bodies, for going back past a later change of them). Call at the
    /// end of the timeline.
    void noted(const SceneEvent& event, const World& world);
    /// After a step of the world at the end of the timeline: `marks` as they
    /// are after the step, before any event at the new step.
    void stepped(const World& world, const Marks& marks);
    /// Called after each step the history takes itself.
    using AfterStep = std::function<void(const World& world, const Marks& marks)>;
    /// Puts `world` at step `step` (from earliest() to end()): the nearest
    /// snapshot at or before it, stepped on with the kept events, and every
    /// event of that step applied. False, changing nothing, outside that range.
    bool goTo(World& world, long long step, Marks& marks, const AfterStep& afterStep = {});
    /// One step on along the kept future (now() < end()).
    bool forward(World& world, Marks& marks, const AfterStep& afterStep = {});
    /// The events applied at `step` so far, in order.
    std::vector<SceneEvent> eventsAt(long long step) const;
    /// Forgets every step after now(): the next event or step starts a new history.
    void dropFuture();
    /// Keeps a snapshot at or before `step` however old (a comparison's
    /// start); -1 lets it go.
    void pin(long long step) { pin_ = step; }

    /// What the snapshots and events hold, in bytes.
    std::size_t bytes() const;
    /// Counts the bodies put back and the events that started the scene
    /// again while it stepped or went back (a shell draws the body anew).
    int changes() const { return changes_; }
    int snapshotCount() const { return static_cast<int>(snapshots_.size()); }
    int every() const { return every_; }

private:
    struct Snapshot {
        long long step;
        double time;  ///< model time of the timeline at `step`
        WorldState world;
        std::shared_ptr<const World::Setup> setup;  ///< the world's bodies and obstacles then
        Marks marks;
    };
    void apply(World& world, const SceneEvent& event, Marks& marks);
    void applyAt(World& world, long long step, Marks& marks);
    void stepOn(World& world, Marks& marks, const AfterStep& afterStep);
    void forgetOld();
    void thin();

    Limits limits_;
    int every_;
    std::deque<Snapshot> snapshots_;
    std::deque<SceneEvent> events_;              ///< applied since the oldest snapshot, by step
    std::shared_ptr<const World::Setup> setup_;  ///< the world's now
    long long now_ = 0, end_ = 0;
    double nowTime_ = 0.0, endTime_ = 0.0;
    long long pin_ = -1;
    int changes_ = 0;
    WorldState spare_;  ///< a dropped snapshot's buffers, for the next
};

/// Plays `events` as playEvents does, rewind lines included: each goes back
/// in a history kept whole, and the run ends `steps` steps into its last
/// history. A state that is no longer finite ends the run only there.
/// Returns the step after which it was not finite, or -1.
long long playEventsWithRewinds(World& world, const std::vector<SceneEvent>& events, long long steps,
                                const std::function<void(long long done)>& afterStep);

}  // namespace playground
