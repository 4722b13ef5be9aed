// The energies of a world's state, worked out afresh from every node,
// ball, spring and face, and each body's gas as the gas law sees it.
// Nothing here changes how the world steps.

#include <cmath>

#include "sim/Physics.h"
#include "sim/World.h"
#include "sim/WorldEnergyTerms.h"

using namespace energy_terms;

// The one sum of the nodes' energy of motion, which the ledger's measures
// take too: physics::kineticEnergy of each node in node order, from the
// step's arrays or, when they were handed out for change, the elements.
double World::kineticEnergy() const {
    // Sums in double, taking each node's mass from the w of its velocity row; the source array or
    // element is chosen per node by velocityRow.
    double energy = 0.0;
    for (int i = 0; i < nodeCount(); ++i) {
        const Float4 v = velocityRow(i);
        energy += physics::kineticEnergy(v.w, v.x, v.y, v.z);
    }
    return energy;
}
Float4 World::positionRow(int i) const {
    // arraysStale_ is set whenever nodes(), springs() or triangles() were handed out for change,
    // so the elements may hold newer values than the arrays. The row is then rebuilt in the layout
    // gatherArrays writes, with w 0 for a fixed node and 1 otherwise.
    if (!arraysStale_) return arrays_.position[i];
    const Node& n = nodes_[i];
    return {n.position.x, n.position.y, n.position.z, n.fixed ? 0.0f : 1.0f};
}

Float4 World::velocityRow(int i) const {
    // Same choice as positionRow; here w carries the node's mass.
    if (!arraysStale_) return arrays_.velocity[i];
    const Node& n = nodes_[i];
    return {n.velocity.x, n.velocity.y, n.velocity.z, n.mass};
}

void World::springConstantsOf(int i, float& rest, float& linear, float& quadratic) const {
    // springs() sets springsStale_, so the spring elements then hold constants the arrays have not
    // yet taken.
    if (springsStale_) {
        rest = springs_[i].restLength;
        linear = springs_[i].linearStiffness;
        quadratic = springs_[i].quadraticStiffness;
    } else {
        rest = arrays_.restLength[i];
        linear = arrays_.linearStiffness[i];
        quadratic = arrays_.quadraticStiffness[i];
    }
}

double World::gasAmountOf(int b) const {
    // A torn body (tornAt_ not negative) holds no gas, so its amount is 0 whatever gasOf says.
    if (tornAt_[b] >= 0) return 0.0;
    return static_cast<double>(gasOf(b)) * pressure * variant_->gasFactor * tuning_.terms.gas;
}

int World::bodyOfNode(int node) const {
    // Linear search over the body ranges. With ranges {0, 100} and {100, 50}, node 120 falls in
    // body 1; a node in no range falls through to body 0.
    for (int b = 0; b < bodyCount(); ++b)
        if (node >= ranges_[b].firstNode && node < ranges_[b].firstNode + ranges_[b].nodeCount) return b;
    return 0;
}

double World::ballEnergy(const Node& ball) const {
    const double gravity = tuning_.ballGravity * tuning_.terms.gravity;
    return physics::kineticEnergy(ball.mass, ball.velocity.x, ball.velocity.y, ball.velocity.z) +
           physics::gravityEnergy(ball.mass, gravity, ball.position.y);
}

double World::motionEnergy() const {
    double energy = kineticEnergy();
    // A heavy ball stands in for the ball list, so returning here leaves balls_ out of the sum.
    if (variant_->ballKind == BallKind::Heavy) return energy + ballEnergy(heavyBall_);
    for (const Ball& b : balls_) energy += ballEnergy(b);
    return energy;
}

Energies World::measureEnergies(std::vector<double>* volumes) const {
    Energies e;
    const double nodeGravity = tuning_.nodeGravity * tuning_.terms.gravity;
    e.kinetic = kineticEnergy();
    for (int i = 0; i < nodeCount(); ++i) {
        const Float4 p = positionRow(i), v = velocityRow(i);
        // Gravity energy per node uses its mass from the velocity row and its height from the
        // position row.
        e.gravity += physics::gravityEnergy(v.w, nodeGravity, p.y);
    }
    const double ballGravity = tuning_.ballGravity * tuning_.terms.gravity;
    auto addBall = [&](const Node& ball) {
        e.kinetic += physics::kineticEnergy(ball.mass, ball.velocity.x, ball.velocity.y, ball.velocity.z);
        e.gravity += physics::gravityEnergy(ball.mass, ballGravity, ball.position.y);
    };
    if (variant_->ballKind == BallKind::Heavy)
        addBall(heavyBall_);
    else
        for (const Ball& b : balls_) addBall(b);
    for (int s = 0; s < springCount(); ++s) {
        // The ends come from the body's links, while the constants go through springConstantsOf so
        // that handed-out changes count.
        const Body::Link& l = body_.springs[s];
        float rest, linear, quadratic;
        springConstantsOf(s, rest, linear, quadratic);
        const double length = distance(point(positionRow(l.a)), point(positionRow(l.b)));
        e.spring += physics::springEnergy(length - rest, linear, quadratic);
    }
    // Volumes are filled for every body, torn ones too, before the torn ones are skipped below.
    if (volumes) volumes->assign(static_cast<std::size_t>(bodyCount()), 0.0);
    for (int b = 0; b < bodyCount(); ++b) {
        double volume = 0.0, outside = 0.0;
        pressureSums(b, volume, outside);
        if (volumes) (*volumes)[b] = volume;
        if (tornAt_[b] >= 0) continue;  // its gas went out, and the outside pressure has no hold on it
        e.outside += outside;
        e.gas += gasEnergyAt(gasAmountOf(b), volume, *variant_);
    }
    return e;
}

Energies World::energies() const { return measureEnergies(nullptr); }

void World::pressureSums(int b, double& volume, double& outside) const {
    const BodyRange& r = ranges_[b];
    const double factor = outsideFactor();
    volume = outside = 0.0;
    // The faces are summed in double and in face order over the body's own range.
    for (int f = r.firstFace; f < r.firstFace + r.faceCount; ++f) {
        const Body::Face& face = body_.faces[f];
        const FaceShares s =
            faceShares(factor, point(positionRow(face.a)), point(positionRow(face.b)), point(positionRow(face.c)));
        volume += s.volume;
        outside += s.outside;
    }
}

double World::pressureEnergyOf(int b) const {
    double volume = 0.0, outside = 0.0;
    pressureSums(b, volume, outside);
    const double amount = static_cast<double>(gasOf(b)) * pressure * variant_->gasFactor * tuning_.terms.gas;
    // gasEnergyAt gives 0 when the summed volume is not positive, leaving only the outside share.
    return outside + gasEnergyAt(amount, volume, *variant_);
}

GasState World::gasStateOf(int i) const {
    GasState g;
    // An index out of range yields a default GasState.
    if (i < 0 || i >= bodyCount()) return g;
    g.volume = volumeOf(i);
    g.inside = insidePressureOf(i);
    g.amount = gasAmountOf(i);
    // The outside pressure's mean over the enclosed volume: its energy over the volume.
    double volume = 0.0, outside = 0.0;
    pressureSums(i, volume, outside);
    // A volume of 0 or less, as for a flat or inside-out body, gives a mean of 0 and avoids
    // dividing by it.
    g.outside = volume > 0.0 ? outside / volume : 0.0;
    return g;
}
