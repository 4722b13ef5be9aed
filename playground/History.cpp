/*
 * Records a running scene so it can be replayed from any retained step. It keeps snapshots of
 * world state every every_ steps, plus scene events stamped with their step. begin comes first;
 * stepped follows each live step, and noted follows each live event. goTo restores the last
 * snapshot at or before a step and steps forward, replaying events through applyAt. forgetOld and
 * thin bound memory while sparing the snapshot a pinned step needs. playEventsWithRewinds drives
 * an event list through a History and turns each Rewind into goTo plus dropFuture.
 */
#include "playground/History.h"

#include <algorithm>
#include <utility>

namespace playground {
namespace {

/// The events after which the scene counts its steps and time from 0 again.
bool restartsScene(const SceneEvent& e) {
    return e.kind == EventKind::Reset || e.kind == EventKind::Body || e.kind == EventKind::Variant ||
           e.kind == EventKind::Material || e.kind == EventKind::Scene;
}

/// The events after which the world holds other bodies or obstacles.
bool changesBodies(const SceneEvent& e) {
    return e.kind == EventKind::Body || e.kind == EventKind::Material || e.kind == EventKind::Scene;
}

}  // namespace

void History::begin(const World& world, long long step, const Marks& marks) {
    snapshots_.clear();
    events_.clear();
    every_ = limits_.every;
    now_ = end_ = step;
    nowTime_ = endTime_ = 0.0;
    // Snapshots hold the setup by shared pointer, so goTo only calls setSetup when a snapshot's
    // pointer differs from the current one.
    setup_ = std::make_shared<const World::Setup>(world.setup());
    snapshots_.push_back({step, 0.0, world.saveState(), setup_, marks});
}

void History::noted(const SceneEvent& event, const World& world) {
    SceneEvent& e = events_.emplace_back(event);
    // Events are stamped with the current step, and applyAt's lower_bound relies on events_ being
    // ordered by step.
    e.step = now_;
    if (changesBodies(e)) setup_ = std::make_shared<const World::Setup>(world.setup());
}

void History::stepped(const World& world, const Marks& marks) {
    ++now_;
    end_ = now_;
    nowTime_ += world.tuning().timeStep;
    endTime_ = nowTime_;
    // Only multiples of every_ are saved: with every_ 4, steps 4, 8 and 12 get snapshots.
    if (now_ % every_ != 0) return;
    // The new snapshot takes spare_, the world buffer left by forgetOld, before saveState writes
    // into it.
    Snapshot& s = snapshots_.emplace_back(Snapshot{now_, nowTime_, std::move(spare_), setup_, marks});
    spare_ = WorldState();
    world.saveState(s.world);
    forgetOld();
    thin();
}

// The oldest snapshot goes once the one after it reaches back far enough on
// its own, in steps and in model time, and no comparison still needs it.
void History::forgetOld() {
    if (limits_.steps < 0) return;
    while (snapshots_.size() >= 2) {
        const Snapshot& second = snapshots_[1];
        // This stops before dropping the front when the front is the last snapshot at or before
        // pin_.
        if (pin_ >= 0 && second.step > pin_) break;
        // Both limits must be met: with steps 1000, end 5000 and the second snapshot at step 4200,
        // 800 < 1000, so the front stays.
        if (end_ - second.step < limits_.steps || endTime_ - second.time < limits_.modelTime) break;
        spare_ = std::move(snapshots_.front().world);
        snapshots_.pop_front();
    }
    while (!events_.empty() && events_.front().step < snapshots_.front().step) events_.pop_front();
}

// Too many snapshots: every other one goes, keeping the oldest (how far
// back it reaches) and the one a comparison needs.
void History::thin() {
    while (static_cast<int>(snapshots_.size()) > limits_.snapshots) {
        // Doubling the interval keeps only multiples of the new every_: snapshots at 0, 4, 8 and
        // 12 with every_ going from 4 to 8 keep 0 and 8.
        every_ *= 2;
        long long pinned = -1;
        for (const Snapshot& s : snapshots_)
            if (pin_ >= 0 && s.step <= pin_) pinned = s.step;
        std::deque<Snapshot> kept;
        for (std::size_t i = 0; i < snapshots_.size(); ++i) {
            Snapshot& s = snapshots_[i];
            if (i == 0 || s.step % every_ == 0 || s.step == pinned) kept.push_back(std::move(s));
        }
        snapshots_ = std::move(kept);
    }
}

void History::apply(World& world, const SceneEvent& e, Marks& marks) {
    applyEvent(world, marks.display, e, marks.hold);
    if (restartsScene(e)) {
        marks.sceneSteps = 0;
        marks.modelTime = 0.0;
        ++changes_;
    }
    if (changesBodies(e)) setup_ = std::make_shared<const World::Setup>(world.setup());
}

void History::applyAt(World& world, long long step, Marks& marks) {
    // lower_bound finds the first event of `step`, and then every event of that step is applied in
    // its recorded order.
    auto at = std::lower_bound(events_.begin(), events_.end(), step,
                               [](const SceneEvent& e, long long s) { return e.step < s; });
    for (; at != events_.end() && at->step == step; ++at) apply(world, *at, marks);
}

void History::stepOn(World& world, Marks& marks, const AfterStep& afterStep) {
    beforeStep(world, marks.hold);
    world.step();
    ++now_;
    nowTime_ += world.tuning().timeStep;
    ++marks.sceneSteps;
    marks.modelTime += world.tuning().timeStep;
    if (afterStep) afterStep(world, marks);
    // Events stamped now_ were noted after the step that reached now_, so they are applied after
    // it here too.
    applyAt(world, now_, marks);
}

bool History::goTo(World& world, long long step, Marks& marks, const AfterStep& afterStep) {
    if (step < earliest() || step > end_) return false;
    if (step == now_) return true;
    auto from = std::upper_bound(snapshots_.begin(), snapshots_.end(), step,
                                 [](long long s, const Snapshot& snapshot) { return s < snapshot.step; });
    --from;  // the last at or before `step`: the first one is
    if (!(now_ < step && now_ >= from->step)) {
        // From the snapshot, unless the world is already between it and `step`.
        if (from->setup != setup_) {
            world.setSetup(*from->setup);
            setup_ = from->setup;
            ++changes_;
        }
        world.restoreState(from->world);
        marks = from->marks;
        now_ = from->step;
        nowTime_ = from->time;
        // A snapshot is saved before the events of its step are noted, so those events are applied
        // again after restoring.
        applyAt(world, now_, marks);
    }
    while (now_ < step) stepOn(world, marks, afterStep);
    return true;
}

bool History::forward(World& world, Marks& marks, const AfterStep& afterStep) {
    // forward only replays within the recorded range and never moves end_.
    if (now_ >= end_) return false;
    stepOn(world, marks, afterStep);
    return true;
}

std::vector<SceneEvent> History::eventsAt(long long step) const {
    std::vector<SceneEvent> at;
    for (const SceneEvent& e : events_)
        if (e.step == step) at.push_back(e);
    return at;
}

void History::dropFuture() {
    while (!events_.empty() && events_.back().step > now_) events_.pop_back();
    while (snapshots_.size() > 1 && snapshots_.back().step > now_) snapshots_.pop_back();
    // Everything after now_ is discarded, so live recording resumes from here. The first snapshot
    // always stays.
    end_ = now_;
    endTime_ = nowTime_;
}

std::size_t History::bytes() const {
    std::size_t total = events_.size() * sizeof(SceneEvent);
    // This is an estimate: the structs' sizes plus each snapshot's world data, without the deques'
    // own overhead or the shared setups.
    for (const Snapshot& s : snapshots_) total += sizeof(Snapshot) + s.world.bytes();
    return total;
}

long long playEventsWithRewinds(World& world, const std::vector<SceneEvent>& events, long long steps,
                                const std::function<void(long long done)>& afterStep) {
    History history(History::kWhole);
    Marks marks;
    marks.display = startDisplay(world.variant());
    history.begin(world, 0, marks);
    // lastRewind is one past the last Rewind, or 0 without any. The run may stop at `steps` or on
    // a non-finite world only after it.
    std::size_t lastRewind = 0;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == EventKind::Rewind) lastRewind = i + 1;
    std::size_t next = 0;
    auto applyLive = [&](const SceneEvent& event) {
        const SceneEvent& e = event;
        applyEvent(world, marks.display, e, marks.hold);
        if (restartsScene(e)) {
            marks.sceneSteps = 0;
            marks.modelTime = 0.0;
        }
        history.noted(e, world);
    };
    auto applyDue = [&] {
        // Every event due at or before the current step is handled before the next step is taken.
        while (next < events.size() && events[next].step <= history.now()) {
            const SceneEvent& e = events[next++];
            if (e.kind == EventKind::Rewind) {
                // The file's reader checked it goes back no further than step 0.
                history.goTo(world, history.now() - e.back, marks);
                // After the rewind, the rewound step becomes the new end, so later events record
                // onto a fresh future.
                history.dropFuture();
            } else {
                applyLive(e);
            }
        }
    };
    while (true) {
        applyDue();
        const bool last = next >= lastRewind;
        // With steps 100 and a Rewind due at step 120, the loop runs past 100 until that Rewind
        // has been consumed.
        if (last && history.now() >= steps) break;
        beforeStep(world, marks.hold);
        world.step();
        ++marks.sceneSteps;
        marks.modelTime += world.tuning().timeStep;
        history.stepped(world, marks);
        if (afterStep) afterStep(history.now());
        // A non-finite world is only reported after the last rewind, since an earlier rewind could
        // still undo it.
        if (last && !world.isFinite()) return history.now();
    }
    while (next < events.size()) applyLive(events[next++]);
    return -1;
}

}  // namespace playground
