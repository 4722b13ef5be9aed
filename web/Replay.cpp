#include "web/Replay.h"

#include <algorithm>

#include "playground/Scenes.h"
#include "playground/Script.h"

namespace web {

bool Replay::open(const std::string& eventsFile, playground::Playground& p, std::string& error) {
    std::vector<SceneEvent> events;
    if (!playground::readEvents(eventsFile, events, error)) return false;
    // A record of the playground names its body or scene before the first
    // step; an events file without one plays on the body shown, from its start.
    const bool ownWorld = std::any_of(events.begin(), events.end(), [](const SceneEvent& e) {
        return e.step == 0 && (e.kind == EventKind::Body || e.kind == EventKind::Scene);
    });
    // The scenes a record names are read again as the playground takes them.
    for (const SceneEvent& e : events) {
        playground::LoadedScene scene;
        if (e.kind == EventKind::Scene && !playground::loadSceneBeside(e.path, scene, error)) return false;
    }
    if (p.comparing()) p.endCompare(false);
    if (!ownWorld) p.reset();
    events_ = std::move(events);
    next_ = 0;
    done_ = 0;
    end_ = endStep(events_);
    active_ = true;
    finished_ = false;
    const std::size_t slash = eventsFile.rfind('/');
    name_ = slash == std::string::npos ? eventsFile : eventsFile.substr(slash + 1);
    p.setPaused(false);
    return true;
}

void Replay::apply(playground::Playground& p, const SceneEvent& e) {
    // As the user did it in the recorded session, through the same actions.
    const Vec3 at(e.x, e.y, e.z);
    std::string ignored;
    switch (e.kind) {
        case EventKind::Key:
            p.key(e.key);
            break;
        case EventKind::Grab:
            p.grab(e.node);
            break;
        case EventKind::Hold:
            p.moveGrab(at);
            break;
        case EventKind::Release:
            p.release();
            break;
        case EventKind::Set:
            p.setSetting(e.name, e.value);
            break;
        case EventKind::Material:
            p.setMaterial(e.name, e.value, ignored);
            break;
        case EventKind::Body:
            if (e.body) p.setBody(Body(*e.body), e.name, ignored);
            break;
        case EventKind::Scene: {
            playground::LoadedScene scene;
            if (playground::loadSceneBeside(e.path, scene, ignored)) p.setScene(scene, ignored);
            break;
        }
        case EventKind::Variant:
            if (const SceneVariant* v = findVariant(e.name.c_str())) p.setVariant(*v);
            break;
        case EventKind::Drop:
            p.dropBallAt(at);
            break;
        case EventKind::Reset:
            p.reset();
            break;
        case EventKind::Rewind:
            // Back along the playground's own timeline; the lines after
            // count on from there.
            p.goTo(p.totalSteps() - e.back, ignored);
            done_ -= e.back;
            break;
        case EventKind::Camera:
            p.camera().distance = e.x;
            p.camera().height = e.y;
            p.camera().angle = e.z;
            break;
        case EventKind::Pan:
            p.pan() = Vec3(e.x, e.y, e.z);
            break;
        case EventKind::End:
            active_ = false;
            finished_ = true;
            p.setPaused(true);
            break;
    }
}

void Replay::applyDue(playground::Playground& p) {
    while (active_ && next_ < events_.size() && events_[next_].step <= done_) apply(p, events_[next_++]);
    // A record cut short (a session that was killed) goes on as the user's.
    if (next_ == events_.size()) active_ = false;
}

void Replay::advance(playground::Playground& p, double seconds) {
    const int due = p.clock().stepsDue(seconds);
    if (!active_ || p.paused()) return;
    for (int i = 0; i < due; ++i) {
        applyDue(p);
        if (!active_ || p.paused()) return;
        p.stepOnce();
        ++done_;
    }
    applyDue(p);
}

}  // namespace web
