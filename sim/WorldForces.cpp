// The forces on one node, one by one, as the next step will add them.

#include <vector>

#include "sim/Physics.h"
#include "sim/World.h"

const char* forceKindName(NodeForce::Kind kind) {
    switch (kind) {
        case NodeForce::Kind::Spring:
            return "spring";
        case NodeForce::Kind::Bending:
            return "bending spring";
        case NodeForce::Kind::Pressure:
            return "pressure of a face";
        case NodeForce::Kind::Gravity:
            return "gravity";
        case NodeForce::Kind::Drag:
            return "drag";
        case NodeForce::Kind::Contact:
            return "contact";
    }
    return "";
}

std::vector<NodeForce> World::forcesOn(int node) const {
    std::vector<NodeForce> out;
    if (node < 0 || node >= nodeCount()) return out;
    carriedContactOn(node, out);
    springForcesOn(node, out);
    pressureForcesOn(node, out);
    gravityAndDragOn(node, out);
    return out;
}

void World::carriedContactOn(int node, std::vector<NodeForce>& out) const {
    // The contact carried over from the last step's balls.
    Vec3 contact;
    bool carried;
    if (arraysStale_) {
        contact = nodes_[node].force;
        carried = !contact.isPositiveZero();
    } else {
        carried = arrays_.contactBits[node / kBlock] >> (node % kBlock) & 1u;
        const Float4& c = arrays_.contact[node];
        contact.set(c.x, c.y, c.z);
    }
    if (carried) out.push_back({NodeForce::Kind::Contact, -1, contact});
}

void World::springForcesOn(int node, std::vector<NodeForce>& out) const {
    // Its springs, in spring order: end A takes the force, end B minus it.
    const int edges = springCount() - body_.bendingSprings;
    for (int s = 0; s < springCount(); ++s) {
        const Body::Link& l = body_.springs[s];
        if (l.a != node && l.b != node) continue;
        physics::SpringLaw<float> law;
        springConstantsOf(s, law.rest, law.linear, law.quadratic);
        const physics::Xyz onA = physics::springForce(physics::between(positionRow(l.a), positionRow(l.b)), law);
        const Vec3 f = l.a == node ? Vec3(onA) : Vec3(-onA.x, -onA.y, -onA.z);
        out.push_back({s < edges ? NodeForce::Kind::Spring : NodeForce::Kind::Bending, s, f});
    }
}

void World::pressureForcesOn(int node, std::vector<NodeForce>& out) const {
    // Its faces' pressure, with the gas pressure the next step will find:
    // the body's volume summed in face order as the step sums it, and the
    // inflate factor after the next step's ramp.
    const int b = bodyOfNode(node);
    if (tornAt_[b] < 0 && ranges_[b].faceCount > 0) {
        const BodyRange& r = ranges_[b];
        float volume = 0.0f;
        std::vector<physics::FaceGeometry<float>> geometry;
        geometry.reserve(static_cast<std::size_t>(r.faceCount));
        for (int f = r.firstFace; f < r.firstFace + r.faceCount; ++f) {
            const Body::Face& face = body_.faces[f];
            const Float4 a = positionRow(face.a), q = positionRow(face.b), c = positionRow(face.c);
            geometry.push_back(physics::faceGeometryOf(a, q, c));
            volume = volume + geometry.back().volume;
        }
        const float inside =
            physics::insidePressure(gasOf(b), nextPressure(), variant_->gasFactor, volume, tuning_.terms.gas);
        for (int f = r.firstFace; f < r.firstFace + r.faceCount; ++f) {
            const Body::Face& face = body_.faces[f];
            const physics::FaceGeometry<float>& g = geometry[std::size_t(f - r.firstFace)];
            const float outside = physics::outsidePressure(outsideFactor(), g.centroid.y);
            const float share = physics::pressureShare(inside, outside, g.area);
            for (int corner : {face.a, face.b, face.c})
                if (corner == node)
                    out.push_back({NodeForce::Kind::Pressure, f, Vec3(physics::scaled(g.normal, share))});
        }
    }
}

void World::gravityAndDragOn(int node, std::vector<NodeForce>& out) const {
    const Float4 p = positionRow(node), v = velocityRow(node);
    // Gravity and the drag, as the step adds them.
    physics::Xyz g{0.0f, 0.0f, 0.0f};
    physics::addGravity(g, v.w, tuning_.nodeGravity * tuning_.terms.gravity);
    out.push_back({NodeForce::Kind::Gravity, -1, Vec3(g)});
    float vy = v.y;
    physics::bounce(p.y, vy, 0.0f);
    const float drag = tuning_.drag * tuning_.terms.drag;
    out.push_back({NodeForce::Kind::Drag, -1, Vec3((0.0f - v.x) * drag, (0.0f - vy) * drag, (0.0f - v.z) * drag)});
}
