#pragma once

#include <string>
#include <vector>

#include "sim/Material.h"
#include "sim/Vec3.h"

/// What a body is made of, fixed when it is built and never changed by
/// running it: where its nodes start and which are pinned, their masses, the
/// springs with their rest lengths and stiffnesses, the faces, each node's
/// face list and the amount of gas. A scene is built from a body and can be
/// reset to it at any time.
struct Body {
    /// A spring between nodes a and b, with its constants.
    struct Link {
        int a, b;
        float restLength, linearStiffness, quadraticStiffness;
    };
    /// A face over nodes a, b, c, clockwise seen from outside.
    struct Face {
        int a, b, c;
    };

    float gas = 0.0f;             ///< the gas constant: the amount of gas inside
    Material material;            ///< what the springs, skin and step are made of
    std::vector<Vec3> positions;  ///< start positions, pinned nodes at height 0
    std::vector<float> masses;    ///< what the faces give each node
    std::vector<char> pinned;     ///< nodes that never move
    std::vector<Link> springs;    ///< the edges, then the bending springs
    int bendingSprings = 0;       ///< the last this many springs are bending springs
    std::vector<Face> faces;
    std::vector<int> listStart{0};  ///< node i's faces are lists[listStart[i] .. listStart[i + 1])
    std::vector<int> lists;

    int nodeCount() const { return static_cast<int>(positions.size()); }
    int springCount() const { return static_cast<int>(springs.size()); }
    int faceCount() const { return static_cast<int>(faces.size()); }
    /// Number of face lists: one per node.
    int listCount() const { return static_cast<int>(listStart.size()) - 1; }
    /// The enclosed volume as built, summed as the step sums it; positive
    /// when the faces point out of the body.
    float builtVolume() const;
    /// The longest integration step with which this body stays stable (see
    /// Body.cpp for the estimate); infinite for a body without springs.
    float stableTimeStep() const;
    /// Integrations per step the material needs at least for the body to stay
    /// stable: its time step over a safe share of the stable one.
    int stableSubsteps() const;
    /// The substeps the body steps with: the material's for the default
    /// material (the shipped bodies step as they always have), otherwise at
    /// least the stable ones.
    int substeps() const;
};

/// The longest integration step with which `body` stays stable, estimated
/// as Body::stableTimeStep does, for its nodes at `positions`, its springs'
/// stiffness times `stiffnessScale` and the drag `drag`.
float stableTimeStep(const Body& body, const std::vector<Vec3>& positions, float stiffnessScale, float drag);

/// A body's integration step may be at most this share of its estimated
/// stable step: the estimate ignores the gas and the ball contacts, and a
/// step near the limit rings. Measured on an imported capsule of 1,817
/// nodes under 25 balls: the estimate at this share asks for 20 substeps;
/// 12 held, 10 blew up when the balls landed.
constexpr float kStableShare = 0.75f;

/// A body as a mesh file describes it, before anything is worked out from it.
struct BodyPlan {
    float gas = 0.0f;
    std::vector<Vec3> nodes;  ///< as written; the pin rule is applied when built
    std::vector<std::pair<int, int>> springs;
    std::vector<Body::Face> faces;
    std::vector<int> listStart{0};  ///< as Body::listStart
    std::vector<int> lists;
};

/// Builds the body of a plan with the element rules and `material`: nodes
/// below the pin height pinned at height 0, each spring resting at the
/// material's share of its built length, each face giving a third of its
/// mass to each corner; with the material's bending above 0, a bending
/// spring across each edge shared by two faces, between the two corners
/// opposite it. The plan's indices must be in range (the mesh parser checks
/// them).
Body buildBody(const BodyPlan& plan, const Material& material = Material());

/// The plan a body was built from: its nodes as built (pinned ones at
/// height 0, which the pin rule pins again), its edge springs, faces and
/// face lists, and its gas.
BodyPlan planOf(const Body& body);
/// `body` built again with `material`: the same nodes, edges and faces,
/// with the material's springs, masses and bending springs.
Body rebuildBody(const Body& body, const Material& material);
