#include "playground/ModelClock.h"

#include <algorithm>
#include <cmath>

namespace playground {

void ModelClock::slower() { speed = std::max(speed / 2.0, kSlowest); }
void ModelClock::faster() { speed = std::min(speed * 2.0, kFastest); }

int ModelClock::stepsDue(double seconds) {
    if (seconds > 0.0) owed_ += seconds * kStepsPerSecond * speed;
    const int due = static_cast<int>(std::floor(owed_));
    if (due > kMaxStepsPerFrame) {
        owed_ = 0.0;  // fall behind: the time over the cap is dropped
        return kMaxStepsPerFrame;
    }
    owed_ -= due;
    return due;
}

}  // namespace playground
