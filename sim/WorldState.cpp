// Saving a world's state and going back to it, to the bit.

#include <algorithm>

#include "sim/Physics.h"
#include "sim/World.h"

std::size_t WorldState::bytes() const {
    return (position.capacity() + velocity.capacity() + contact.capacity()) * sizeof(Float4) + contactBits.capacity() +
           balls.capacity() * sizeof(Ball);
}

void World::saveState(WorldState& s) const {
    s.variant = variant_;
    s.tuning = tuning_;
    if (arraysStale_) {
        // The elements were handed out for change: they hold the state, as
        // the next step would gather it.
        const_cast<World*>(this)->gatherArrays();
    }
    s.position = arrays_.position;
    s.velocity = arrays_.velocity;
    s.contact = arrays_.contact;
    s.contactBits = arrays_.contactBits;
    s.balls.assign(balls_.begin(), balls_.end());
    s.heavyBall = heavyBall_;
    s.heavyBallRadius = ballRadius_;
    s.ballsGone = ballsGone_;
    s.random = random_;
    s.gasConstant = gasConstant;
    s.volume = volume;
    s.pressure = pressure;
    s.inflating = inflating;
    s.otherGas.clear();
    s.otherVolume.clear();
    for (const BodyGas& g : others_) {
        s.otherGas.push_back(g.gas);
        s.otherVolume.push_back(g.volume);
    }
    s.tornAt = tornAt_;
    s.steps = steps_;
    s.time = time_;
    s.ledger = ledger_;
}

bool World::restoreState(const WorldState& s) {
    if (s.position.size() != arrays_.position.size() || s.velocity.size() != arrays_.velocity.size() ||
        s.contact.size() != arrays_.contact.size() || s.contactBits.size() != arrays_.contactBits.size() ||
        s.otherGas.size() != others_.size() || s.tornAt.size() != tornAt_.size())
        return false;
    variant_ = s.variant;
    tuning_ = s.tuning;
    substepsNow_ = tuning_.substeps;
    applySpringConstants();
    // Into the arrays in place: the step's view points at them.
    std::copy(s.position.begin(), s.position.end(), arrays_.position.begin());
    std::copy(s.velocity.begin(), s.velocity.end(), arrays_.velocity.begin());
    std::copy(s.contact.begin(), s.contact.end(), arrays_.contact.begin());
    std::copy(s.contactBits.begin(), s.contactBits.end(), arrays_.contactBits.begin());
    balls_.assign(s.balls.begin(), s.balls.end());
    heavyBall_ = s.heavyBall;
    ballRadius_ = s.heavyBallRadius;
    ballsGone_ = s.ballsGone;
    random_ = s.random;
    gasConstant = s.gasConstant;
    volume = s.volume;
    pressure = s.pressure;
    inflating = s.inflating;
    for (std::size_t i = 0; i < others_.size(); ++i) others_[i] = {s.otherGas[i], s.otherVolume[i]};
    tornAt_ = s.tornAt;
    steps_ = s.steps;
    time_ = s.time;
    ledger_ = s.ledger;
    ledgerStale_ = true;
    // The faces' geometry is the step's own and is not kept: taken again
    // from the positions, so the restored body is drawn shaded.
    stepKernels().faceGeometry(view_, BlockRange{0, (triangleCount() + 7) / 8});
    arraysStale_ = springsStale_ = false;
    structsStale_ = true;
    return true;
}
