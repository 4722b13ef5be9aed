/*
 * Runs one session of the playground. It owns the world, steps it as the clock asks, and records
 * every change in up to three places: the timeline for going back and forth, the record for
 * replays, and the comparison copy while a comparison runs. Changes pass through note(), which
 * first drops any kept future and then hands the event on. New steps pass through stepGuarded(),
 * which notes the hold and the camera, steps the world and the copy, tells the timeline, then
 * judges the result and, if it broke, trips back to the last good state. Moving in time puts back
 * the marks and trims the plots.
 */
#include "playground/Playground.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "io/MeshParser.h"
#include "playground/Settings.h"

namespace playground {
namespace {

HistorySample sampleOf(const World& world, long long step, float energy) {
    HistorySample h{step, world.volume, energy};
    // With a single body, only world.volume is sampled and the per-body list stays empty.
    if (world.bodyCount() > 1)
        for (int i = 0; i < world.bodyCount(); ++i) h.volumes.push_back(world.volumeOf(i));
    return h;
}

}  // namespace

Playground::Playground(const SceneVariant& variant, Body body, std::string bodyName)
    : world_(std::make_unique<World>(variant, std::move(body))),
      display_(startDisplay(variant)),
      bodyName_(std::move(bodyName)) {
    // The panel's energy plot and list follow the ledger step by step.
    world_->setEnergyLedger(true);
    // The timeline starts at step 0 with the world as it was built, so earliest() is 0 before the
    // first step.
    timeline_.begin(*world_, 0, marks());
}

// ---------------------------------------------------------------- the body

bool Playground::loadMesh(std::string_view text, const std::string& name, std::string& error) {
    MeshParse parsed = parseMesh(text, name);
    // When parsing fails, the world, the timeline and the record are all left as they were.
    if (!parsed.body) {
        error = parsed.error;
        return false;
    }
    return setBody(std::move(*parsed.body), name, error);
}

bool Playground::setBody(Body body, const std::string& name, std::string& error) {
    if (comparing()) endCompare(false);  // the copy cannot follow another body
    // The hold names a node of the old body, so it is released first; this notes a Release before
    // the Body event.
    release();
    world_->setBody(std::move(body));
    display_ = startDisplay(world_->variant());
    bodyName_ = name;
    unpick();
    scene_.reset();
    ++bodyRevision_;
    restart();
    SceneEvent e;
    e.kind = EventKind::Body;
    e.name = name;
    // The event keeps its own shared copy of the body, so the timeline can put the body back when
    // it goes back past a later change, and redo can set it again.
    e.body = std::make_shared<const Body>(world_->body());
    // Only the timeline gets this event. The record gets the body as mesh text through noteBody,
    // and any comparison has already ended above.
    noteTimeline(e);
    return noteBody(error);
}

bool Playground::setScene(const LoadedScene& scene, std::string& error) {
    if (comparing()) endCompare(false);
    release();
    scene_ = std::make_shared<const LoadedScene>(scene);
    startScene(*world_, *scene_);
    display_ = startDisplay(world_->variant());
    bodyName_ = scene.name;
    camera_ = scene.camera;
    pan_ = {0.0f, 0.0f, 0.0f};
    ++bodyRevision_;
    restart();
    SceneEvent e;
    e.kind = EventKind::Scene;
    e.name = scene.name;
    // This pointer shares ownership with scene_ but points at its setup. redo matches a Scene
    // event by this address.
    e.scene = std::shared_ptr<const World::Setup>(scene_, &scene_->setup);
    noteTimeline(e);
    return noteScene(error);
}

bool Playground::setMaterial(std::string_view name, double value, std::string& error) {
    release();
    error = changeMaterial(*world_, name, value);
    // A refused material notes nothing, although a hold has already been released.
    if (!error.empty()) return false;
    SceneEvent e;
    e.kind = EventKind::Material;
    e.name = std::string(name);
    e.value = value;
    note(e);
    ++bodyRevision_;
    restart();
    return true;
}

std::string Playground::meshText() const { return bodyMeshText(world_->body()); }

void Playground::setVariant(const SceneVariant& variant) {
    if (comparing()) endCompare(false);
    release();
    world_->setVariant(variant);
    display_ = startDisplay(variant);
    unpick();
    SceneEvent e;
    e.kind = EventKind::Variant;
    e.name = variant.name;
    note(e);
    ++bodyRevision_;
    restart();
}

// ---------------------------------------------------------------- recording

bool Playground::record(std::unique_ptr<Recorder> recorder, std::string& error) {
    dropFuture();  // the record starts from the world as it is
    recorder_ = std::move(recorder);
    // recordFrom_ is the timeline step where the record starts; every step the record writes is
    // totalSteps_ - recordFrom_.
    recordFrom_ = totalSteps_;
    recordedCamera_ = camera_;
    recordedPan_ = Vec3(0.0f, 0.0f, 0.0f);
    recorder_->comment("replay: wobble run --events " + recorder_->fileName());
    // The world as it is, for the replay: not a change, so not the history's.
    SceneEvent e;
    e.step = 0;
    e.kind = EventKind::Variant;
    e.name = world_->variant().name;
    recorder_->write(e);
    // The body or scene as it is now goes into the record at its step 0.
    return scene_ ? noteScene(error) : noteBody(error);
}

void Playground::finishRecord() {
    if (!recorder_) return;
    dropFuture();  // the record ends at the state shown
    noteCamera();
    // The record is closed with the number of steps it covers.
    recorder_->finish(totalSteps_ - recordFrom_);
}

void Playground::noteCamera() {
    if (!recording()) return;
    // Only the record's: the camera is the viewer's, not the world's history.
    auto write = [this](EventKind kind, float x, float y, float z) {
        SceneEvent e;
        e.kind = kind;
        e.step = totalSteps_ - recordFrom_;
        e.x = x;
        e.y = y;
        e.z = z;
        recorder_->write(e);
    };
    const Camera& c = camera_;
    const Camera& was = recordedCamera_;
    // Camera and pan are written only when a value has changed since the last write, and the
    // comparison is exact.
    if (c.distance != was.distance || c.height != was.height || c.angle != was.angle) {
        recordedCamera_ = c;
        write(EventKind::Camera, c.distance, c.height, c.angle);
    }
    if (pan_.x != recordedPan_.x || pan_.y != recordedPan_.y || pan_.z != recordedPan_.z) {
        recordedPan_ = pan_;
        write(EventKind::Pan, pan_.x, pan_.y, pan_.z);
    }
}

void Playground::dropFuture() {
    // At the end of the timeline there is no future to drop.
    if (timeline_.now() >= timeline_.end()) return;
    // The record notes how many steps are dropped, counted back from the end, so a replay drops
    // them too. For example, with the end at 500, now at 420 and recordFrom_ at 100, the Rewind is
    // at record step 400 and goes 80 back.
    if (recorder_ && !recorder_->finished()) {
        SceneEvent e;
        e.kind = EventKind::Rewind;
        e.step = timeline_.end() - recordFrom_;
        e.back = timeline_.end() - timeline_.now();
        recorder_->write(e);
    }
    timeline_.dropFuture();
}

void Playground::noteTimeline(const SceneEvent& event) {
    dropFuture();
    // After dropFuture, now() is the end, which is what noted() requires.
    timeline_.noted(event, *world_);
}

void Playground::note(const SceneEvent& event) {
    noteTimeline(event);
    if (ghost_) toGhost(event);
    if (!recorder_) return;
    SceneEvent e = event;
    // The shared body is not written; a body reaches the record as mesh text through noteBody.
    e.body.reset();
    e.step = totalSteps_ - recordFrom_;
    recorder_->write(e);
}

void Playground::noteKey(Action action) {
    SceneEvent e;
    e.kind = EventKind::Key;
    // Only World and Display actions reach this call, and partOf gives those parts only when a key
    // row exists, so findAction does not return null here.
    e.key = findAction(action)->key;
    note(e);
}

bool Playground::noteScene(std::string& error) {
    if (!recorder_) return true;
    std::vector<std::string> meshTexts;
    for (const Body& body : world_->setup().bodies) meshTexts.push_back(bodyMeshText(body));
    ScenePlan plan = scene_->plan;
    // The variant the world runs now, which the user may have changed since.
    plan.variant = world_->variant().name;
    return recorder_->writeScene(totalSteps_ - recordFrom_, std::move(plan), meshTexts, error);
}

bool Playground::noteBody(std::string& error) {
    if (!recorder_) return true;
    return recorder_->writeBody(totalSteps_ - recordFrom_, meshText(), error);
}

// ---------------------------------------------------------------- actions

bool Playground::act(Action action) {
    switch (partOf(action)) {
        case ActionPart::World:
        case ActionPart::Display:
            // The record keeps the key, which every record made so far uses.
            noteKey(action);
            return applyAction(*world_, display_, action);
        case ActionPart::Camera:
            // Going back to the start camera also clears the pan.
            if (action == Action::CameraBack) pan_ = {0.0f, 0.0f, 0.0f};
            return moveCamera(camera_, action);
        case ActionPart::Clock:
            switch (action) {
                case Action::PauseOrRun:
                    togglePause();
                    return true;
                case Action::StepOnce:
                    // Outside a pause a single step is refused.
                    if (!paused_) return false;
                    stepOnce();
                    return true;
                case Action::StepBack: {
                    std::string error;
                    return stepBack(error);
                }
                case Action::Compare:
                    if (comparing())
                        endCompare(false);
                    else
                        startCompare();
                    return true;
                case Action::Reset:
                    reset();
                    return true;
                case Action::Slower:
                    clock_.slower();
                    return true;
                case Action::Faster:
                    clock_.faster();
                    return true;
                default:
                    return false;
            }
        case ActionPart::Shell:
            // Screenshots, video, help, the panel and quitting are left to the shell.
            return false;
    }
    return false;
}

bool Playground::key(unsigned char key) {
    // The mask matches a key that works in either shell.
    const KeyRow* row = findKey(key, kBothShells);
    return row && act(row->action);
}

void Playground::setPaused(bool paused) {
    paused_ = paused;
    // Restarting the clock means the time spent paused is not owed as steps afterwards.
    clock_.restart();
}

void Playground::stepOnce() {
    // A blown-up run takes no step until goTo clears blownUpAt_.
    if (blownUpAt_ >= 0) return;
    // Inside the kept future, a step replays the timeline rather than stepping the world anew.
    if (totalSteps_ < timeline_.end()) {
        replayStep();
        return;
    }
    frameStart_ = totalSteps_;
    stepGuarded(true);
}

// ---------------------------------------------------------------- time

long long Playground::earliestStep() const {
    // While recording, the run cannot go back before the record's start, because the record has no
    // way to express a step before its own step 0.
    return std::max(timeline_.earliest(), recorder_ && !recorder_->finished() ? recordFrom_ : 0LL);
}

void Playground::takeMarks(const Marks& m) {
    display_ = m.display;
    hold_ = m.hold;
    steps_ = m.sceneSteps;
    modelTime_ = m.modelTime;
    // The step count always follows the timeline's now().
    totalSteps_ = timeline_.now();
}

void Playground::afterReplayStep(const World& world, const Marks& m) {
    energy_ = static_cast<float>(world.kineticEnergy());
    peakEnergy_ = std::max(peakEnergy_, energy_);
    // The plot counts the scene's steps: a scene started again starts it again.
    if (!history_.empty() && history_.back().step >= m.sceneSteps) history_.clear();
    history_.push_back(sampleOf(world, m.sceneSteps, energy_));
    // The plot keeps at most kHistoryLength samples, dropping the oldest.
    if (history_.size() > kHistoryLength) history_.pop_front();
    sampleInstruments(m.sceneSteps);
}

void Playground::replayStep() {
    Marks m = marks();
    const int changes = timeline_.changes();
    timeline_.forward(*world_, m, [this](const World& w, const Marks& k) { afterReplayStep(w, k); });
    // A changed count means the timeline put a body back or started the scene again, so the
    // revision moves on for whoever draws the body.
    if (timeline_.changes() != changes) ++bodyRevision_;
    takeMarks(m);
}

void Playground::moveTo(long long step) {
    Marks m = marks();
    const int changes = timeline_.changes();
    // The direction is read before takeMarks moves totalSteps_.
    const bool back = step < totalSteps_;
    timeline_.goTo(*world_, step, m, [this](const World& w, const Marks& k) { afterReplayStep(w, k); });
    if (timeline_.changes() != changes) ++bodyRevision_;
    takeMarks(m);
    if (back) {
        // Going back, the plots drop their samples after the scene step now shown, and the energy
        // is read from the state that was put back.
        trimPlots(steps_);
        energy_ = static_cast<float>(world_->kineticEnergy());
    }
    clock_.restart();
}

bool Playground::goTo(long long step, std::string& error) {
    if (comparing()) {
        error = "end the comparison first (keep one of the runs)";
        return false;
    }
    const long long earliest = earliestStep();
    // Out of range gets a message. For example, with earliest 200, now 450 and a request for 150,
    // the message says it can go back 250 steps, to step 200.
    if (step < earliest || step > timeline_.end()) {
        char text[200];
        std::snprintf(text, sizeof text, "it can go back %lld steps (%.3g model time units), to step %lld",
                      totalSteps_ - earliest, timeline_.timeBack(), earliest);
        error = step < earliest
                    ? std::string("too far back: ") + text
                    : "step " + std::to_string(step) + " is past the last step, " + std::to_string(timeline_.end());
        return false;
    }
    // The hold goes with the time: the mouse's of then, or none.
    if (step == totalSteps_) return true;
    // A valid step other than the current one moves the world there along the timeline.
    moveTo(step);
    // Back in time the body is sound again; going on steps it through what happened.
    blownUpAt_ = -1;
    guardMessage_.clear();
    return true;
}

bool Playground::stepBack(std::string& error) {
    // Stepping back always pauses first. At the earliest step, goTo refuses with the too-far-back
    // message and nothing moves.
    setPaused(true);
    return goTo(totalSteps_ - 1, error);
}

void Playground::setThreads(int threads, int fromNodes) { world_->setThreads(threads, fromNodes); }

void Playground::reset() {
    release();
    SceneEvent e;
    e.kind = EventKind::Reset;
    // The Reset is noted while the world still holds the state it leaves, and only then is the
    // world reset.
    note(e);
    world_->reset();
    display_ = startDisplay(world_->variant());
    restart();
}

void Playground::restart() {
    steps_ = 0;
    modelTime_ = 0.0;
    blownUpAt_ = -1;
    // The peak is cleared so runaway energy is judged against the new run alone.
    peakEnergy_ = 0.0f;
    guardMessage_.clear();
    history_.clear();
    ledgerHistory_.clear();
    gasPath_.clear();
    clock_.restart();
}

void Playground::dropBallAt(const Vec3& at) {
    SceneEvent e;
    e.kind = EventKind::Drop;
    e.x = at.x;
    e.y = at.y;
    e.z = at.z;
    note(e);
    playground::dropBallAt(*world_, at);
}

bool Playground::setSetting(std::string_view name, double value, std::string* why) {
    const Setting* s = findSetting(name);
    std::string refused;
    if (!s) refused = "unknown setting '" + std::string(name) + "'";
    // acceptsValue fills `refused` when it turns a value down, so both kinds of refusal share the
    // same path.
    if (s && !acceptsValue(*s, value, refused)) s = nullptr;
    if (!s) {
        if (why) *why = refused;
        return false;
    }
    s->set(*world_, value);
    SceneEvent e;
    e.kind = EventKind::Set;
    e.name = s->name;
    e.value = s->get(*world_);  // as kept: a float, or the whole substeps
    note(e);
    return true;
}

double Playground::setting(std::string_view name) const {
    const Setting* s = findSetting(name);
    // An unknown name reads as 0.
    return s ? s->get(*world_) : 0.0;
}

// ---------------------------------------------------------------- the mouse

bool Playground::grab(int node) {
    release();
    // An invalid or pinned node returns false, but the previous hold has already been released.
    if (node < 0 || node >= world_->nodeCount()) return false;
    const Node& n = std::as_const(*world_).nodes()[node];
    if (n.fixed) return false;  // pinned to the floor
    // The target starts at the node's own position, so grabbing alone does not pull it.
    hold_ = {node, n.position};
    SceneEvent e;
    e.kind = EventKind::Grab;
    e.node = node;
    e.x = n.position.x;
    e.y = n.position.y;
    e.z = n.position.z;
    note(e);
    return true;
}

void Playground::moveGrab(const Vec3& at) {
    // Only the target moves; stepGuarded notes a Hold event with it before each step.
    if (hold_.node >= 0) hold_.target = at;
}

void Playground::release() {
    if (hold_.node < 0) return;
    hold_ = Hold();
    SceneEvent e;
    e.kind = EventKind::Release;
    note(e);
}

// ---------------------------------------------------------------- every frame

void Playground::advance(double seconds) {
    // The clock is asked every frame, so steps that fall due while paused or broken are taken off
    // the clock and never run.
    const int due = clock_.stepsDue(seconds);
    if (paused_ || due == 0 || blownUpAt_ >= 0) return;
    int done = 0;
    // Along the kept future first, then on into new steps.
    for (; done < due && totalSteps_ < timeline_.end(); ++done) replayStep();
    if (done == due) return;
    // A trip in this frame goes back to here.
    frameStart_ = totalSteps_;
    // A large body is judged once per frame, after its steps.
    const bool eachStep = world_->nodeCount() < kJudgedEachStepBelow;
    for (int i = done; i < due && blownUpAt_ < 0; ++i) stepGuarded(eachStep);
    if (!eachStep && blownUpAt_ < 0 && judge()) sample();
}

// ---------------------------------------------------------------- comparing

void Playground::startCompare() {
    if (comparing()) return;
    dropFuture();  // the comparison runs on from the state shown
    // The copy is a separate world with the same variant, its own copy of the body and the same
    // saved state and threads, so from here both runs step from identical numbers.
    ghost_ = std::make_unique<World>(world_->variant(), Body(world_->body()));
    ghost_->setThreads(world_->threads());
    ghost_->restoreState(world_->saveState());
    ghostDisplay_ = display_;
    ghostHold_ = hold_;
    // The copy's plot continues from the run's samples.
    ghostHistory_ = history_;
    ghostEvents_.clear();
    compareFrom_ = totalSteps_;
    // Events already applied at this step are kept so that keeping the copy can apply them again
    // after stepping here anew.
    compareStartAt_ = timeline_.eventsAt(totalSteps_);
    ghostLostAt_ = -1;
    compareNotice_.clear();
    // The copy may be kept: the run must be able to go back before it began.
    timeline_.pin(compareFrom_ - 1);
}

// The copy can be kept only if it did not break and the step before the comparison is still within
// reach; compareFrom_ greater than earliest means compareFrom_ - 1 is at or after earliest.
bool Playground::canKeepCopy() const { return comparing() && ghostLostAt_ < 0 && compareFrom_ > earliestStep(); }

void Playground::toGhost(const SceneEvent& event) {
    if (ghostLostAt_ >= 0) return;
    auto take = [this](SceneEvent e) {
        // Events are stamped with the timeline step, and endCompare replays them by that step.
        e.step = totalSteps_;
        e.body.reset();
        applyEvent(*ghost_, ghostDisplay_, e, ghostHold_);
        ghostEvents_.push_back(std::move(e));
    };
    switch (event.kind) {
        case EventKind::Set:  // the copy keeps the settings it had
            return;
        case EventKind::Material: {
            // Both start again; the copy with its own material and with the
            // settings the material does not give, as the run keeps its own.
            SceneEvent reset;
            reset.kind = EventKind::Reset;
            std::vector<SceneEvent> kept;
            for (const Setting& s : settingTable())
                if (!s.fromMaterial) {
                    SceneEvent set;
                    set.kind = EventKind::Set;
                    set.name = s.name;
                    set.value = s.get(*ghost_);
                    kept.push_back(set);
                }
            take(reset);
            for (const SceneEvent& set : kept) take(set);
            ghostHistory_.clear();
            return;
        }
        case EventKind::Reset:
            ghostHistory_.clear();
            take(event);
            return;
        default:
            take(event);
            return;
    }
}

void Playground::stepGhost() {
    if (ghostLostAt_ >= 0) return;
    beforeStep(*ghost_, ghostHold_);
    ghost_->step();
    const float energy = static_cast<float>(ghost_->kineticEnergy());
    // Once the copy is no longer finite, it is marked lost at this step and is neither stepped nor
    // fed events again.
    if (!ghost_->isFinite() || !std::isfinite(energy)) {
        ghostLostAt_ = totalSteps_;
        return;
    }
    // This sample is taken before stepGuarded counts the step, so the scene step it belongs to is
    // steps_ + 1.
    ghostHistory_.push_back(sampleOf(*ghost_, steps_ + 1, energy));
    if (ghostHistory_.size() > kHistoryLength) ghostHistory_.pop_front();
}

// Events are applied again through the public methods, so each one is noted once more in the
// timeline, the record and the copy, as if done now.
void Playground::redo(const SceneEvent& e) {
    const Vec3 at(e.x, e.y, e.z);
    std::string error;
    switch (e.kind) {
        case EventKind::Key:
            key(e.key);
            break;
        case EventKind::Grab:
            grab(e.node);
            break;
        case EventKind::Hold:
            moveGrab(at);  // the step notes it
            break;
        case EventKind::Release:
            release();
            break;
        case EventKind::Set:
            setSetting(e.name, e.value);
            break;
        case EventKind::Material:
            setMaterial(e.name, e.value, error);
            break;
        case EventKind::Body:
            if (e.body) setBody(Body(*e.body), e.name, error);
            break;
        case EventKind::Scene:
            // A scene is loaded again only if the event's setup is the scene loaded now; otherwise
            // the event is skipped.
            if (scene_ && e.scene.get() == &scene_->setup) setScene(LoadedScene(*scene_), error);
            break;
        case EventKind::Variant:
            if (const SceneVariant* v = findVariant(e.name.c_str())) setVariant(*v);
            break;
        case EventKind::Drop:
            dropBallAt(at);
            break;
        case EventKind::Reset:
            reset();
            break;
        // These do not change the world.
        case EventKind::Rewind:
        case EventKind::End:
        case EventKind::Camera:
        case EventKind::Pan:
            break;
    }
}

void Playground::endCompare(bool keepCopy) {
    if (!comparing()) return;
    const bool keep = keepCopy && canKeepCopy();
    // The copy's events are moved out before its state is cleared.
    std::vector<SceneEvent> copyDid = std::move(ghostEvents_);
    const std::vector<SceneEvent> before = std::move(compareStartAt_);
    const long long from = compareFrom_, to = totalSteps_;
    ghost_.reset();
    ghostHistory_.clear();
    ghostEvents_.clear();
    timeline_.pin(-1);
    compareFrom_ = -1;
    // Without keeping, the run on screen simply goes on and the copy is gone.
    if (!keep) return;
    // Back to the step before the comparison, one step on, what was done
    // there before it began, then what the copy did, step by step.
    const bool wasPaused = paused_;
    // For example, with from = 100 and to = 130: move to 99, drop the future and step anew to 100,
    // then apply again what had been done at 100 before the comparison. The loop then applies the
    // copy's events at each step before stepping, until it applies those at 130, or until a step
    // trips.
    moveTo(from - 1);
    dropFuture();
    blownUpAt_ = -1;
    guardMessage_.clear();
    frameStart_ = totalSteps_;
    stepGuarded(true);
    for (const SceneEvent& e : before) redo(e);
    std::size_t next = 0;
    for (long long step = from; blownUpAt_ < 0; ++step) {
        for (; next < copyDid.size() && copyDid[next].step == step; ++next) redo(copyDid[next]);
        if (step == to) break;
        frameStart_ = totalSteps_;
        stepGuarded(true);
    }
    // The pause state from before is put back, since the replayed steps ran regardless of it.
    paused_ = wasPaused;
    clock_.restart();
}

std::string Playground::lowerAdvice(const World& world) {
    const WorldTuning& t = world.tuning();
    char advice[400];
    std::snprintf(advice, sizeof advice,
                  "Each substep is %.3g (time step %.3g in %d substep%s); this body is stable up to a substep of "
                  "about %.3g as it is now. Lower the time step or the stiffness scale, or raise the substeps, then "
                  "reset.",
                  double(world.substepTime()), double(t.timeStep), t.substeps, t.substeps == 1 ? "" : "s",
                  double(world.stableSubstep()));
    return advice;
}

void Playground::trip(const std::string& what) {
    // When the changed run breaks, the copy is kept if it can be: the run is stepped again along
    // the copy's path and paused there.
    if (comparing() && canKeepCopy()) {
        // The changed run blew up: the copy, which had not, goes on.
        compareNotice_ = "The changed run blew up at step " + std::to_string(totalSteps_) + " (" + what +
                         "): the copy, with the values before, was kept.";
        endCompare(true);
        paused_ = true;
        return;
    }
    if (comparing()) endCompare(false);
    // The step that broke it, the last one taken, in the timeline's count.
    blownUpAt_ = totalSteps_;
    paused_ = true;
    // Back to the state before this frame's steps, and the steps that blew
    // up gone from the history (the record says how many).
    moveTo(std::max(frameStart_, timeline_.earliest()));
    // The broken steps leave the timeline, and a running record gets a Rewind for them.
    dropFuture();
    guardMessage_ = "Stopped at step " + std::to_string(blownUpAt_) + ": " + what +
                    ". Showing the last good state kept, step " + std::to_string(totalSteps_) + ". " +
                    lowerAdvice(*world_);
}

void Playground::stepGuarded(bool judgeEachStep) {
    // While grabbing, the mouse's target is noted every step so a replay and the timeline follow
    // it.
    if (hold_.node >= 0) {
        SceneEvent e;
        e.kind = EventKind::Hold;
        e.x = hold_.target.x;
        e.y = hold_.target.y;
        e.z = hold_.target.z;
        note(e);
    }
    noteCamera();
    beforeStep(*world_, hold_);
    world_->step();
    // The step happened in the record's count whatever the guard says: a
    // replay runs it, and goes back where the guard went back.
    ++totalSteps_;
    if (ghost_) stepGhost();
    // The timeline wants the marks after this step, but steps_ and modelTime_ only advance once
    // the step passes judgement, so the values after the step are built here.
    Marks after = marks();
    after.sceneSteps = steps_ + 1;
    after.modelTime = modelTime_ + world_->tuning().timeStep;
    timeline_.stepped(*world_, after);
    if (judgeEachStep) {
        // On a trip, steps_ is not advanced here; moveTo has already set it from the marks.
        if (!judge()) return;
    } else if (!std::isfinite(world_->volume) || !std::isfinite(world_->pressure)) {
        // A node that is no longer finite makes the volume, summed over
        // every face, so at the latest one step later.
        trip("the body's numbers would no longer be finite");
        return;
    }
    ++steps_;
    modelTime_ += world_->tuning().timeStep;
    // Each judged step is sampled; a large body is sampled once per frame in advance.
    if (judgeEachStep) sample();
}

const char* Playground::whatBroke(const World& world) {
    // The checks run in order, and the first failure found gives the message.
    if (!world.isFinite() || !std::isfinite(world.kineticEnergy()))
        return "the body's numbers would no longer be finite";
    for (int b = 0; b < world.bodyCount(); ++b)
        if (world.tornAt(b) < 0 && world.bodyOf(b).builtVolume() > 0.0f && world.volumeOf(b) < 0.0f)
            return "a skin turned inside out (its volume went below zero)";
    for (const Node& n : world.nodes())
        if (!n.fixed && n.position.y < -kFarBelowFloor) return "a node went through the floor";
    return nullptr;
}

bool Playground::judge() {
    energy_ = static_cast<float>(world_->kineticEnergy());
    // The guard: a body whose numbers are lost, whose skin turned inside
    // out or went through the floor, or whose energy runs away (it will be
    // lost within a few steps), is stopped at the last good state, so the
    // user sees what happened and can lower a setting.
    if (const char* broke = whatBroke(*world_)) {
        trip(broke);
        return false;
    }
    // Runaway means above kRunawayFloor and above kRunawayFactor times the larger of the peak and
    // 1, so a run whose peak is still below 1 is measured against 1.
    if (energy_ > kRunawayFloor && energy_ > kRunawayFactor * std::max(peakEnergy_, 1.0f)) {
        trip("the body's kinetic energy ran away");
        return false;
    }
    // The peak rises only after a state passes.
    peakEnergy_ = std::max(peakEnergy_, energy_);
    return true;
}

void Playground::sample() {
    history_.push_back(sampleOf(*world_, steps_, energy_));
    if (history_.size() > kHistoryLength) history_.pop_front();
    sampleInstruments(steps_);
}

void Playground::sampleInstruments(long long step) {
    const World& w = *world_;
    // A scene started again starts its plots again.
    if (!ledgerHistory_.empty() && ledgerHistory_.back().step >= step) ledgerHistory_.clear();
    if (!gasPath_.empty() && gasPath_.back().step >= step) gasPath_.clear();
    const EnergyLedger& l = w.energyLedger();
    ledgerHistory_.push_back({step, l.now, l.flows.lost(), l.drift(), l.start});
    if (ledgerHistory_.size() > kHistoryLength) ledgerHistory_.pop_front();
    // A selected body that no longer exists adds no point to the gas path.
    if (selectedBody_ < w.bodyCount()) gasPath_.push_back(gasPointOf(w, selectedBody_, step));
    if (gasPath_.size() > kHistoryLength) gasPath_.pop_front();
}

void Playground::trimPlots(long long step) {
    while (!history_.empty() && history_.back().step > step) history_.pop_back();
    while (!ledgerHistory_.empty() && ledgerHistory_.back().step > step) ledgerHistory_.pop_back();
    while (!gasPath_.empty() && gasPath_.back().step > step) gasPath_.pop_back();
}

void Playground::pick(int node) {
    const bool valid = node >= 0 && node < world_->nodeCount();
    picked_ = valid ? node : -1;
    if (!valid) return;
    const int body = world_->bodyOfNode(node);
    if (body != selectedBody_) gasPath_.clear();  // the diagram follows another body
    selectedBody_ = body;
}

void Playground::unpick() {
    picked_ = -1;
    // With nothing picked, the diagram goes back to body 0.
    selectedBody_ = 0;
    gasPath_.clear();
}

Readout Playground::readout() const {
    const World& w = *world_;
    Readout r;
    // One count everywhere: the timeline's, which a reset or a new body
    // does not start again and going back restores (the slider's too).
    r.step = totalSteps_;
    r.modelTime = modelTime_;
    r.nodes = w.nodeCount();
    r.bendingSprings = w.body().bendingSprings;
    r.springs = w.springCount() - r.bendingSprings;
    r.triangles = w.triangleCount();
    // A heavy-ball variant shows one ball whatever the world's ball count.
    r.balls = w.variant().ballKind == BallKind::Heavy ? 1 : w.ballCount();
    r.ballsGone = w.ballsGone();
    for (int i = 0; i < w.nodeCount(); ++i) {
        const Node& n = w.nodes()[i];
        if (n.fixed) ++r.pinned;
        // The first node sets both bounds. With no nodes, both keep the Readout's defaults.
        if (i == 0 || n.position.y < r.lowest) r.lowest = n.position.y;
        if (i == 0 || n.position.y > r.highest) r.highest = n.position.y;
    }
    r.volume = w.volume;
    r.pressure = w.pressure;
    // Without a body (no volume) there is no gas pressure to show.
    const float inside = w.insidePressure();
    r.insidePressure = std::isfinite(inside) ? inside : 0.0f;
    // The energy comes from the last plotted sample rather than from the world, so it is 0 right
    // after a restart.
    r.kineticEnergy = history_.empty() ? 0.0f : history_.back().kineticEnergy;
    r.timeStep = w.tuning().timeStep;
    r.substeps = w.tuning().substeps;
    r.finite = w.isFinite();
    r.paused = paused_;
    r.inflating = w.inflating;
    r.grabbed = hold_.node;
    r.blownUpAt = blownUpAt_;
    r.ledger = w.energyLedger();
    r.picked = picked_;
    r.selectedBody = selectedBody_;
    if (selectedBody_ < w.bodyCount()) r.gas = gasPointOf(w, selectedBody_, steps_);
    r.obstacles = static_cast<int>(w.obstacles().size());
    for (int i = 0; i < w.bodyCount(); ++i) {
        BodyReadout b;
        b.name = w.placementOf(i).name.empty() ? bodyName_ : w.placementOf(i).name;
        b.nodes = w.rangeOf(i).nodeCount;
        b.volume = w.volumeOf(i);
        b.gas = w.gasOf(i);
        const float inside = w.insidePressureOf(i);
        b.insidePressure = std::isfinite(inside) ? inside : 0.0f;
        // The world counts from its own start; the readout in the timeline's steps.
        b.tornAt = w.tornAt(i) < 0 ? -1 : w.tornAt(i) + (totalSteps_ - w.steps());
        r.bodies.push_back(std::move(b));
    }
    return r;
}

}  // namespace playground
