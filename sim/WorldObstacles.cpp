// The floor as a surface with friction, and the obstacles met by the
// nodes and the balls.

#include <cmath>

#include "sim/Physics.h"
#include "sim/World.h"

namespace {
constexpr physics::Xyz kStill{0.0f, 0.0f, 0.0f};  ///< the floor's velocity
constexpr physics::Xyz kUp{0.0f, 1.0f, 0.0f};     ///< the floor's normal
}  // namespace

// Every free node inside an obstacle is put back on its surface and loses
// its speed into it, with friction along it (obstacles cannot be moved).
void World::meetObstacles() {
    const StepView& v = view_;
    const double now = time_ + substepTime();
    const float dt = substepTime();
    placed_.clear();
    for (const Obstacle& o : setup_.obstacles) placed_.push_back(o.placedAt(now));
    for (int i = 0; i < nodeCount(); ++i) {
        Float4 &p = v.position[i], &u = v.velocity[i];
        if (p.w == 0.0f) continue;  // pinned
        for (const Obstacle::Placed& placed : placed_) {
            const Obstacle& o = *placed.obstacle;
            if (!placed.near({p.x, p.y, p.z}) || !placed.contains({p.x, p.y, p.z})) continue;
            const Obstacle::Surface s = placed.surfaceAt({p.x, p.y, p.z});
            if (!(s.distance < 0.0f)) continue;
            p.x = p.x - s.normal.x * s.distance;
            p.y = p.y - s.normal.y * s.distance;
            p.z = p.z - s.normal.z * s.distance;
            const Vec3 moving = o.velocityAt(now);
            const float ux = u.x, uy = u.y, uz = u.z;
            physics::meetSurface(u, moving, s.normal, 0.0f, setup_.friction);
            physics::undoSlide(p, physics::Xyz{u.x - ux, u.y - uy, u.z - uz}, s.normal, dt);
        }
    }
}

// A node that went below the floor in this substep is put back on it: the
// floor's bounce in the node loop turns a node's speed only once it is
// below, and a free body resting on the floor would sink into it step by
// step. Still moving down, it loses its speed into the floor as at an
// obstacle; one the bounce turned (moving up now) loses speed along the
// floor by Coulomb friction: at most the friction times the change of its
// vertical speed, which kept kRestitution of itself.
void World::meetFloor() {
    const StepView& v = view_;
    const float change = 1.0f + 1.0f / physics::kRestitution;
    const float dt = substepTime();
    for (int i = 0; i < nodeCount(); ++i) {
        Float4& p = v.position[i];
        Float4& u = v.velocity[i];
        if (p.w == 0.0f || !(p.y < 0.0f)) continue;
        p.y = 0.0f;
        const float ux = u.x, uz = u.z;
        if (!(u.y > 0.0f)) {
            physics::meetSurface(u, kStill, kUp, 0.0f, setup_.friction);
        } else {
            const float slide = std::sqrt(u.x * u.x + u.z * u.z);
            const float held = setup_.friction * change * u.y;
            const float keep = slide > held ? (slide - held) / slide : 0.0f;
            u.x = u.x * keep;
            u.z = u.z * keep;
        }
        physics::undoSlide(p, physics::Xyz{u.x - ux, 0.0f, u.z - uz}, kUp, dt);
    }
}

void World::ballMeetsObstacles(Node& ball, float radius) {
    const double now = time_ + substepTime();
    for (const Obstacle& o : setup_.obstacles) {
        const Obstacle::Surface s = o.surfaceAt(ball.position, now);
        const float depth = s.distance - radius;
        if (!(depth < 0.0f)) continue;
        ball.position.set(ball.position.x - s.normal.x * depth, ball.position.y - s.normal.y * depth,
                          ball.position.z - s.normal.z * depth);
        // A ball bounces off an obstacle as off the floor.
        const Vec3 moving = o.velocityAt(now);
        physics::meetSurface(ball.velocity, moving, s.normal, physics::kRestitution, setup_.friction);
    }
}
