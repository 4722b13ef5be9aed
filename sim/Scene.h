#pragma once

#include <string>
#include <vector>

#include "Ball.h"
#include "Float4.h"
#include "Node.h"
#include "SceneVariant.h"
#include "Spring.h"
#include "StepKernels.h"
#include "Triangle.h"

/// The world of the simulation: the body (nodes, springs, pressure triangles),
/// the balls, the gas state and the display flags. One fixed step advances
/// everything in a fixed order of phases.
///
/// Elements live in contiguous blocks owned by the scene; the pointer arrays
/// `nodes`, `springs` and `triangles` index into them in mesh-file order. All
/// pointers between elements stay valid for the scene's lifetime.
class Scene {
public:
    /// Time step of every integration, in model time units.
    static constexpr float kTimeStep = 0.05f;
    static constexpr int kBallCapacity = 100;
    /// Balls are spawned only while fewer than this many live.
    static constexpr int kBallLimit = 99;
    /// A ball farther than this from the origin has left the scene.
    static constexpr float kEscapeRadius = 10.0f;
    static constexpr double kUpperPressure = 1.0;
    static constexpr double kLowerPressure = 0.05;
    /// The heavy ball: mass, radius and where it starts.
    static constexpr float kHeavyBallMass = 30.0f;
    static constexpr float kHeavyBallRadius = 1.0f;

    /// Loads the variant's mesh file (or `meshFile` when given), sets the
    /// start flags and pressure and creates the first ball.
    explicit Scene(const SceneVariant& variant = kJellonaVariant, const char* meshFile = nullptr);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    /// One time step.
    void step();
    /// Spawns a falling ball if fewer than 99 live.
    void addBall();
    /// Releases ball `index`; the last ball takes its slot.
    void removeBall(int index);
    /// Puts the heavy ball back at (0, 10, 0) at rest.
    void resetBall();

    /// Reads a mesh file and builds the body from it. A file that cannot be
    /// opened, breaks the format or cannot be simulated is reported on the
    /// console and leaves the scene without a body. Returns whether a body was built.
    bool loadMesh(const char* fileName);
    /// Builds the body from mesh text already in memory; `name` is used in
    /// messages. Echoes the keywords like loadMesh.
    bool loadMeshText(const std::string& text, const std::string& name);

    /// Draws what the flags select and the floor (needs a GL context).
    void draw() const;
    /// Reads the floor texture into a GL texture; 1 on success, -1 on failure.
    int loadFloorTexture();

    const SceneVariant& variant;

    int nodeCount = 0;
    Node** nodes = nullptr;
    int springCount = 0;
    Spring** springs = nullptr;
    int triangleCount = 0;
    Triangle** triangles = nullptr;
    int adjacencyCount = 0;
    Ball* balls[kBallCapacity] = {};
    int ballCount = 0;
    Node* ball = nullptr;  ///< the heavy ball (heavy-ball scenes only)
    float ballRadius = 0.0f;
    float gasConstant = 0.0f;
    float volume = 0.0f;
    float pressure = 0.0f;
    bool showMesh = false;
    bool showTriangles = true;
    bool showNodes = false;
    bool smoothSurface = true;
    bool showBalls = true;
    bool inflating = true;
    /// Whether the constructor's mesh file was read and built (a scene that
    /// failed to load runs on without a body).
    bool meshLoaded = false;

private:
    /// The body's storage; replaced as a whole by a successful load.
    struct Body {
        std::vector<Node> nodeStore;
        std::vector<Spring> springStore;
        std::vector<Triangle> triangleStore;
        std::vector<Triangle*> adjacencyStore;
        std::vector<Node*> nodePtrs;
        std::vector<Spring*> springPtrs;
        std::vector<Triangle*> trianglePtrs;
    };
    void adoptBody(Body& body, float gas, int listCount);

    /// The body as the step's loops read it, built once per load (see StepView).
    struct StepArrays {
        std::vector<int> springA, springB;
        std::vector<float> restLength, linearStiffness, quadraticStiffness;
        std::vector<int> cornerA, cornerB, cornerC;
        std::vector<int> adjacencyStart, adjacency, adjacencyPadded;
        int adjacencyWidth = 0;
        bool pressureByList = false;
        std::vector<Float4> position, force, faceNormal, pressureForce;
        std::vector<float> centroidY, area;
    };
    void buildStepArrays();

    void stepFallingBalls();
    void stepHeavyBall();

    // The phases of a step, each a loop over one kind of element.
    void rampPressure();
    void gatherNodes();
    void applySpringForces();
    void measureVolume();
    void applyPressureForces();
    void moveFallingBalls();
    void pushFromEarlierBalls();
    void moveNodes(bool meetBalls);
    static void meetBalls(void* scene, Node* first, int count);
    void pushOnLaterBalls();
    void pressHeavyBall();
    void moveHeavyBall();

    Body body_;
    StepArrays arrays_;
    StepView view_{};
};

/// Applies the scene effect of keyboard key `key` (a, e, g, m, n, r, s, t);
/// returns false for keys that have none.
bool applySceneKey(Scene& scene, unsigned char key);
