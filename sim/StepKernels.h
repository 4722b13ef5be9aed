#pragma once

#include "sim/Float4.h"
#include "sim/Physics.h"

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

    // Every node lists the springs and the faces that act on it, in element
    // order (a face twice where the node is two of its corners), as byte
    // offsets of their forces; a block of eight nodes keeps its lists
    // together, lane by lane (lane k's entry j at start + k * width + j),
    // padded to the block's longest with the zero row after the forces.
    const int* springListStart;  ///< per block, in ints
    const int* springListWidth;
    const int* springList;  ///< into `springForce`
    const int* faceListStart;
    const int* faceListWidth;
    const int* faceList;  ///< into `faceForce`

    // Springs: byte offsets of their end nodes in `position`, their
    // constants, and per step the force on each end: end A's row, then
    // end B's (minus it), then a row of zeros for the padding.
    const int* springA;
    const int* springB;
    const float* restLength;
    const float* linearStiffness;
    const float* quadraticStiffness;
    Float4* springForce;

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

/// Elements per block: the ranges of the step's loops, the node lists and
/// the contact bits come in whole blocks, for every lane width.
constexpr int kBlock = 8;
/// The blocks `count` elements take, the last one padded.
inline int blocks(int count) { return (count + kBlock - 1) / kBlock; }

/// Whole blocks of eight elements, from `first` up to `last` (excluded).
struct BlockRange {
    int first;
    int last;
};

/// What the node loop does with nodes that may be inside a ball: `meet`
/// runs the exact contact of every ball, in turn, on node `node`; the loop
/// calls it in node order. `clearance` holds each ball's squared distance
/// from which a node is certainly outside.
struct BallsToMeet {
    int count;
    const float* x;
    const float* y;
    const float* z;
    const float* clearance;
    void (*meet)(void* context, int node);
    void* context;
};

/// The enclosed volume, summed in face order from the faces' shares while
/// the springs are computed: `perBlock` faces after each block of springs,
/// so the chain of additions runs beside the springs' work instead of after
/// it; the faces up to `count` left over are added at the end. A sum may be
/// taken on in a later call, from face `next` on.
struct VolumeSum {
    int next;      ///< the next face to add
    int count;     ///< faces to have added by the end of the call
    int perBlock;  ///< faces to add per block of springs, a multiple of 8
    float sum;     ///< starts at 0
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
    /// springForces, summing the volume on the way.
    void (*springForcesAndVolume)(const StepView& view, BlockRange springs, VolumeSum& volume);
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
