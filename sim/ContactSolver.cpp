#include "sim/ContactSolver.h"

#include <algorithm>
#include <cmath>

#include "sim/Physics.h"

void ContactSolver::clear() {
    points.clear();
    contacts.clear();
}

int ContactSolver::addPoint(const Vec3& start, const Vec3& velocity, float inverseMass, int owner) {
    points.push_back({start, velocity, inverseMass, owner, Vec3(), Vec3(), start, false});
    return static_cast<int>(points.size()) - 1;
}

Vec3 ContactSolver::otherVelocity(const Contact& c) const {
    if (c.b[0] < 0) return c.surfaceVelocity;
    Vec3 v{};
    for (int k = 0; k < 3; ++k) {
        if (c.b[k] < 0) continue;
        const Vec3& u = points[c.b[k]].velocity;
        v.set(v.x + u.x * c.w[k], v.y + u.y * c.w[k], v.z + u.z * c.w[k]);
    }
    return v;
}

// The impulse on the first side, minus it on the second, shared among its
// points by their weights.
void ContactSolver::apply(Contact& c, const Vec3& j) {
    ContactPoint& a = points[c.a];
    const bool floor = c.kind == Contact::Kind::Floor;
    a.velocity.set(a.velocity.x + j.x * a.inverseMass, a.velocity.y + j.y * a.inverseMass,
                   a.velocity.z + j.z * a.inverseMass);
    (floor ? a.floorImpulse : a.contactImpulse).add(j);
    for (int k = 0; k < 3; ++k) {
        if (c.b[k] < 0) continue;
        ContactPoint& p = points[c.b[k]];
        const float share = c.w[k];
        const Vec3 jk(j.x * share, j.y * share, j.z * share);
        p.velocity.set(p.velocity.x - jk.x * p.inverseMass, p.velocity.y - jk.y * p.inverseMass,
                       p.velocity.z - jk.z * p.inverseMass);
        (floor ? p.floorImpulse : p.contactImpulse).subtract(jk);
    }
}

void ContactSolver::solve(float dt, int passes, float restingSpeed) {
    for (Contact& c : contacts) {
        float inverse = points[c.a].inverseMass;
        for (int k = 0; k < 3; ++k)
            if (c.b[k] >= 0) inverse += c.w[k] * c.w[k] * points[c.b[k]].inverseMass;
        c.mass = inverse > 0.0f ? 1.0f / inverse : 0.0f;
        const Vec3 u = otherVelocity(c);
        const Vec3& v = points[c.a].velocity;
        c.approach = (v.x - u.x) * c.normal.x + (v.y - u.y) * c.normal.y + (v.z - u.z) * c.normal.z;
    }
    auto relative = [this](const Contact& c) {
        const Vec3 u = otherVelocity(c);
        const Vec3& v = points[c.a].velocity;
        return Vec3(v.x - u.x, v.y - u.y, v.z - u.z);
    };
    for (int pass = 0; pass < passes; ++pass) {
        for (Contact& c : contacts) {
            if (!(c.mass > 0.0f)) continue;
            const Vec3& n = c.normal;
            Vec3 r = relative(c);
            const float along = r.x * n.x + r.y * n.y + r.z * n.z;
            const float dj =
                physics::normalImpulseChange(along, -physics::allowedClosing(c.gap, dt), c.mass, c.normalImpulse);
            c.normalImpulse += dj;
            if (dj != 0.0f) apply(c, Vec3(n.x * dj, n.y * dj, n.z * dj));
            if (!(c.friction > 0.0f) || !(c.normalImpulse > 0.0f)) continue;
            r = relative(c);
            const float normalPart = r.x * n.x + r.y * n.y + r.z * n.z;
            const float slide[3] = {r.x - n.x * normalPart, r.y - n.y * normalPart, r.z - n.z * normalPart};
            float change[3];
            physics::frictionImpulseChange(slide, c.mass, c.friction, c.normalImpulse, c.frictionImpulse, change);
            for (int k = 0; k < 3; ++k) c.frictionImpulse[k] += change[k];
            apply(c, Vec3(change[0], change[1], change[2]));
        }
    }
    balanceCouples(restingSpeed);
    // Restitution: a contact that closed fast and held gives back its share
    // of the speed it came with.
    for (Contact& c : contacts) {
        if (!(c.restitution > 0.0f) || !(c.approach < -restingSpeed) || !(c.normalImpulse > 0.0f)) continue;
        const Vec3& n = c.normal;
        const Vec3 r = relative(c);
        const float along = r.x * n.x + r.y * n.y + r.z * n.z;
        const float dj = physics::normalImpulseChange(along, -c.restitution * c.approach, c.mass, c.normalImpulse);
        c.normalImpulse += dj;
        if (dj != 0.0f) apply(c, Vec3(n.x * dj, n.y * dj, n.z * dj));
    }
}

void ContactSolver::finish(float dt) {
    for (ContactPoint& p : points) {
        p.end.set(p.start.x + p.velocity.x * dt, p.start.y + p.velocity.y * dt, p.start.z + p.velocity.z * dt);
        p.held = false;
        // Rounding, or a pass count the solver could not settle in, must
        // still never leave a node below the floor.
        if (p.owner < 0 || p.inverseMass == 0.0f || !(p.end.y < 0.0f)) continue;
        p.end.y = 0.0f;
        p.held = true;
    }
}

// A point resting a skin's thickness off a face takes its friction there,
// and the face at its nearest point: equal and opposite impulses along the
// surface a thickness apart, a couple, which would turn the pair without
// anything to turn it. The face takes the couple back by its corners: a set
// of impulses along the normal that sum to nothing (momentum stays) and
// whose moment is minus the couple (angular momentum stays), as a book
// under a sliding hand presses harder at its far edge. A resting contact
// (not closing, its friction holding short of sliding) keeps its couple:
// impulses given to corners at rest would only ever add energy, a little
// every substep, and the pair does not turn while it holds.
void ContactSolver::balanceCouples(float restingSpeed) {
    for (Contact& c : contacts) {
        if (c.face[0] < 0 || !(c.normalImpulse > 0.0f)) continue;
        const float* f = c.frictionImpulse;
        if (f[0] == 0.0f && f[1] == 0.0f && f[2] == 0.0f) continue;
        const float held = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        if (!(c.approach < -restingSpeed) && held < 0.999f * c.friction * c.normalImpulse) continue;
        const ContactPoint& a = points[c.a];
        Vec3 q{};
        for (int k = 0; k < 3; ++k) {
            if (c.b[k] < 0) continue;
            const Vec3& x = points[c.b[k]].start;
            q.set(q.x + x.x * c.w[k], q.y + x.y * c.w[k], q.z + x.z * c.w[k]);
        }
        const Vec3& n = c.normal;
        const Vec3 r(a.start.x - q.x, a.start.y - q.y, a.start.z - q.z);
        const Vec3 j(n.x * c.normalImpulse + f[0], n.y * c.normalImpulse + f[1], n.z * c.normalImpulse + f[2]);
        // The couple to take back, -(r x j), less its twist about the normal
        // (which impulses along the normal cannot give), as t x n.
        const Vec3 couple(-(r.y * j.z - r.z * j.y), -(r.z * j.x - r.x * j.z), -(r.x * j.y - r.y * j.x));
        const Vec3 t(n.y * couple.z - n.z * couple.y, n.z * couple.x - n.x * couple.z, n.x * couple.y - n.y * couple.x);
        // t as sum(l_k x_k) with sum(l_k) = 0: its coordinates along the
        // face's edges from corner 0.
        const Vec3 &x0 = points[c.face[0]].start, &x1 = points[c.face[1]].start, &x2 = points[c.face[2]].start;
        const Vec3 e1(x1.x - x0.x, x1.y - x0.y, x1.z - x0.z), e2(x2.x - x0.x, x2.y - x0.y, x2.z - x0.z);
        const float a11 = e1.x * e1.x + e1.y * e1.y + e1.z * e1.z, a12 = e1.x * e2.x + e1.y * e2.y + e1.z * e2.z,
                    a22 = e2.x * e2.x + e2.y * e2.y + e2.z * e2.z;
        const float b1 = t.x * e1.x + t.y * e1.y + t.z * e1.z, b2 = t.x * e2.x + t.y * e2.y + t.z * e2.z;
        const float det = a11 * a22 - a12 * a12;
        if (!(det > 0.0f)) continue;
        const float l1 = (b1 * a22 - b2 * a12) / det, l2 = (b2 * a11 - b1 * a12) / det;
        const float l[3] = {-l1 - l2, l1, l2};
        for (int k = 0; k < 3; ++k) {
            ContactPoint& p = points[c.face[k]];
            const Vec3 impulse(n.x * l[k], n.y * l[k], n.z * l[k]);
            p.velocity.set(p.velocity.x + impulse.x * p.inverseMass, p.velocity.y + impulse.y * p.inverseMass,
                           p.velocity.z + impulse.z * p.inverseMass);
            p.contactImpulse.add(impulse);
        }
    }
}
