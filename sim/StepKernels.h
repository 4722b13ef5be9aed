#pragma once

#include "Float4.h"
#include "Physics.h"

/// The body as the step's loops see it: flat arrays the scene owns, built
/// once per body. Node, spring and face arrays are padded to whole blocks of
/// eight; padding entries are never read back. Each phase's loop takes a
/// range of whole blocks, so threads can share a phase: every element's
/// result depends only on the inputs, and every sum runs in the order of the
/// element operations, whatever the range.
struct StepView {
    int nodeCount;
    int springCount;
    int faceCount;

    // Nodes.
    Float4* position;  ///< xyz; w is 1 for a free node, 0 for a pinned one
    Float4* velocity;  ///< xyz; w is the mass
    /// The contact forces a node carries into the next step; only where its
    /// bit in `contactBits` (one byte per block of eight nodes) is set, +0 elsewhere.
    Float4* contact;
    unsigned char* contactBits;

    // Every node has a slot for each spring that acts on it, in element
    // order; a block of eight nodes keeps its slots together, lane by lane
    // (lane k's slot j at start + k * width + j), padded to the block's
    // widest with slots that stay 0. The spring loop writes each force into
    // its slots; the node loop adds its slots up in order.
    const int* springSlotStart;  ///< per block, in Float4 units
    const int* springSlotWidth;
    Float4* springSlots;
    // Likewise every node lists the faces that act on it, in face order (a
    // face twice where the node is two of its corners), as byte offsets in
    // `faceForce`; the padding names the zero row after the faces.
    const int* faceListStart;  ///< per block, in ints
    const int* faceListWidth;
    const int* faceList;

    // Springs: byte offsets of their end nodes in `position` and of their
    // slots in `springSlots` (end A takes the force, end B minus it), and
    // their constants.
    const int* springA;
    const int* springB;
    const int* slotA;
    const int* slotB;
    const float* restLength;
    const float* linearStiffness;
    const float* quadraticStiffness;

    // Faces: byte offsets of their corners in `position`; per step their
    // geometry, one array per value, and the pressure force that each of
    // their corners takes.
    const int* cornerA;
    const int* cornerB;
    const int* cornerC;
    float* faceNx;  ///< unit normal
    float* faceNy;
    float* faceNz;
    float* faceArea;
    float* faceCx;  ///< centroid
    float* faceCy;
    float* faceCz;
    float* faceVolume;  ///< the face's share of the enclosed volume
    Float4* faceForce;  ///< one row per face, then a row of zeros for the padding
};

/// Whole blocks of eight elements, from `first` up to `last` (excluded).
struct BlockRange {
    int first;
    int last;
};

/// What the node loop does with nodes that may be inside a ball: `meet`
/// runs the exact contact of every ball, in turn, on `count` nodes from
/// `first` on, in node order. `clearance` holds each ball's squared distance
/// from which a node is certainly outside.
struct BallsToMeet {
    int count;
    const float* x;
    const float* y;
    const float* z;
    const float* clearance;
    void (*meet)(void* context, int first, int count);
    void* context;
};

/// One build of the step's loops. Each does what the element operations of
/// the same name do (Spring::applyForce, Triangle::update and addVolume,
/// Triangle::applyPressure, Node::applyGravity and integrate), operation for
/// operation, and sums every node's forces in the order one element at a
/// time would: all builds, and any split of the ranges, give the same bits.
struct StepKernels {
    const char* name;
    int lanes;
    /// Every spring's force on its two ends, from the positions.
    void (*springForces)(const StepView& view, BlockRange springs);
    /// Every face's normal, area and centroid, from the positions.
    void (*faceGeometry)(const StepView& view, BlockRange faces);
    /// Every face's pressure force on each corner, for the gas pressure `inside`.
    void (*pressureForces)(const StepView& view, BlockRange faces, float inside, float outsideFactor);
    /// Every node's force sum (its contacts, springs, faces), gravity, bounce
    /// and integration; then it meets the balls.
    void (*moveNodes)(const StepView& view, BlockRange nodes, const physics::NodeMotion& motion,
                      const BallsToMeet& balls);
};

/// The loops for four lanes (SSE2 on x86-64, portable elsewhere).
extern const StepKernels kStepKernels4;
/// The loops for eight lanes (AVX); only where the build has them.
const StepKernels* stepKernels8();

/// The loops the step uses: eight lanes where the processor has AVX, else four.
const StepKernels& stepKernels();
/// Chooses the loops by name ("4", "8" or "auto"); false if that build is
/// not available here. For comparisons in tests and benchmarks.
bool selectStepKernels(const char* name);
