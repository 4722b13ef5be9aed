#pragma once

// The contacts of one substep as one-sided limits on the velocities of mass
// points, solved by impulses: the continuous contact model's solver. Each
// contact joins a point on its first side to a point of its second side (a
// node, a ball, a face's point as its corners' weighted sum) or to a
// surface that cannot be moved (the floor, an obstacle). Its normal impulse
// lets the two close the gap they have at the substep's start and no more
// (physics::allowedClosing), so whatever their speed they meet at its end
// rather than pass; friction acts where they touch. Impulses are equal and
// opposite on the two sides and act along the line through both points, so
// momentum is kept, and angular momentum too where they touch.
//
// The solver knows no world: the world files the points and contacts (see
// World::meetContinuous), the solver changes the points' velocities, and
// the world moves the points with them and books each impulse's work.

#include <vector>

#include "sim/Vec3.h"

/// A mass point in a substep's contacts.
struct ContactPoint {
    Vec3 start;         ///< where it is at the substep's start
    Vec3 velocity;      ///< after the substep's forces; then as the contacts leave it
    float inverseMass;  ///< 0 for one that cannot be moved (a pinned node)
    int owner;          ///< the world's node, or -1 - its ball
    /// The impulses the contacts gave it, the floor's apart (for the ledger).
    Vec3 floorImpulse, contactImpulse;
    Vec3 end;           ///< where it ends the substep (see ContactSolver::finish)
    bool held = false;  ///< finish() moved it from where its velocity took it
};

/// One contact of a substep.
struct Contact {
    /// What it is, for the ledger: the floor, or any other contact.
    enum class Kind : unsigned char { Floor, Other };
    Kind kind = Kind::Other;
    int a = -1;                       ///< the point on the first side
    int b[3] = {-1, -1, -1};          ///< the points of the second side, or none (a surface that cannot be moved)
    float w[3] = {0.0f, 0.0f, 0.0f};  ///< their weights, summing to 1
    Vec3 normal{};                    ///< unit, from the second side towards the first
    Vec3 surfaceVelocity{};           ///< of a surface that cannot be moved
    float gap = 0.0f;                 ///< between the two along the normal at the start, beyond their skins
    float skin = 0.0f;                ///< how far from the second side the first rests (a node's skin, a ball's radius)
    /// When the second side is a face: its three corners' points in the
    /// face's order (b and w hold those the first side meets).
    int face[3] = {-1, -1, -1};
    float restitution = 0.0f;  ///< the share of its closing speed a fast contact gives back
    float friction = 0.0f;     ///< Coulomb's coefficient; 0 where the two do not touch yet

    // What the solver works out.
    float mass = 0.0f;           ///< the effective mass along the normal (and along the surface)
    float approach = 0.0f;       ///< the speed along the normal before the contacts
    float normalImpulse = 0.0f;  ///< summed over the passes; never pulls
    float frictionImpulse[3] = {0.0f, 0.0f, 0.0f};
};

/// A substep's contacts and the points they join.
class ContactSolver {
public:
    std::vector<ContactPoint> points;
    std::vector<Contact> contacts;

    /// Empty, keeping the room it had (a step allocates nothing once warm).
    void clear();
    /// A new point; returns its number.
    int addPoint(const Vec3& start, const Vec3& velocity, float inverseMass, int owner);
    /// Solves the contacts over a substep of `dt`: `passes` passes over
    /// every contact in turn, then the restitution of those that closed
    /// faster than `restingSpeed` (slower ones come to rest).
    void solve(float dt, int passes, float restingSpeed);
    /// Where every point ends the substep: where its velocity takes it (a
    /// node kept above the floor). Places are never corrected otherwise:
    /// moving points apart without a change of velocity would put energy
    /// in, and where many contacts press on each other it pumps it in.
    void finish(float dt);

    /// The velocity of the contact's second side.
    Vec3 otherVelocity(const Contact& c) const;

private:
    void apply(Contact& c, const Vec3& impulse);
    void balanceCouples(float restingSpeed);
};
