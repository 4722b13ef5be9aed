#pragma once

#include "Float4.h"
#include "Physics.h"

class Node;
class Triangle;

/// The body as the step's element loops see it: the scene's nodes and faces,
/// and the arrays the scene builds for them once per load (node numbers in
/// place of pointers, the springs' constants, room for positions, force sums
/// and face results). Spring and face arrays are padded to whole blocks of
/// eight; padding entries name node 0 and their results are never used.
struct StepView {
    Node* nodes;
    int nodeCount;
    Triangle* faces;
    int faceCount;
    int springCount;
    const int* springA;
    const int* springB;
    const float* restLength;
    const float* linearStiffness;
    const float* quadraticStiffness;
    const int* cornerA;
    const int* cornerB;
    const int* cornerC;
    const int* adjacencyStart;  ///< node i's faces: adjacency[adjacencyStart[i] .. adjacencyStart[i + 1])
    const int* adjacency;
    /// The same lists padded to one width with a face whose normal stays 0
    /// (adding +0 leaves a normal sum as it is); width 0 when too uneven.
    int adjacencyWidth;
    const int* adjacencyPadded;
    Float4* position;    ///< per node, the position at the start of the step
    Float4* force;       ///< per node, the step's force sum
    Float4* faceNormal;  ///< per face, its normal; one more slot that stays 0
    /// When every node's list names exactly the faces that use it, in face
    /// order (as generated meshes do), a node takes its pressure forces
    /// through its list: in order, from `pressureForce` (one more slot that
    /// stays 0). Otherwise each face adds them to its corners.
    bool pressureByList;
    Float4* pressureForce;
    float* centroidY;
    float* area;
};

/// The balls a node meets right after it moves. `meet` runs Ball::collideNode
/// of every ball, in turn, on `count` nodes from `first` on, in node order;
/// the loops call it only for nodes that may be inside a ball.
struct BallsToMeet {
    int count;
    const float* x;
    const float* y;
    const float* z;
    const float* clearance;  ///< a node at least this far (squared) is outside
    void (*meet)(void* context, Node* first, int count);
    void* context;
};

/// One build of the step's element loops. Each does what the element
/// operations of the same name do (Spring::applyForce, Triangle::update and
/// addVolume, Triangle::applyPressure, the node's normal, gravity, bounce and
/// integration), operation for operation, and adds every force to a node's
/// sum in the order one element at a time would: all builds give the same
/// bits.
struct StepKernels {
    const char* name;
    int lanes;
    /// Positions and the accumulated forces (the last step's contacts) side by side.
    void (*gatherNodes)(const StepView& view);
    void (*springForces)(const StepView& view);
    /// Face normals, areas and centroids, into the faces and the arrays; returns the volume.
    float (*faceGeometry)(const StepView& view);
    void (*pressureForces)(const StepView& view, float inside, float outsideFactor);
    /// Normal, gravity, bounce, integration, cleared accumulator; then the balls.
    void (*moveNodes)(const StepView& view, const physics::NodeMotion& motion, const BallsToMeet& balls);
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
