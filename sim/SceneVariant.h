#pragma once

/// How the scene treats balls: many light falling balls, or one heavy ball
/// that presses into the body as part of the step.
enum class BallKind { Falling, Heavy };

/// Everything in which the two programs' scenes differ that is a value. The
/// behaviour that differs (phase order, the ball) is selected by `ballKind`.
struct SceneVariant {
    const char* name;        ///< "jellona" or "mesh"
    const char* meshFile;    ///< the body the program loads, relative to the working directory
    float startPressure;     ///< pressure factor after construction
    double pressureStep;     ///< inflate ramp per step (the ramp runs in double)
    float gasFactor;         ///< inside pressure = gasConstant * pressure * gasFactor / volume
    float outsideFactor;     ///< outside pressure = outsideFactor * (0.4 - height / 20)
    float contactStiffness;  ///< ball-node contact force per unit of penetration depth, on each side
    float ballRadius;        ///< of every falling ball, or of the heavy ball (model units)
    float ballMass;
    float ballGravity;   ///< on the balls, force per unit of mass
    bool smoothSurface;  ///< start value of the flag
    bool inflating;      ///< start value of the flag
    BallKind ballKind;
};

/// The scene of `jellona`: a balloon with up to 99 falling balls.
extern const SceneVariant kJellonaVariant;
/// The scene of `jellona_mesh`: another body with one heavy ball.
extern const SceneVariant kMeshVariant;

/// The variant named `name` ("jellona" or "mesh"), or null.
const SceneVariant* findVariant(const char* name);
