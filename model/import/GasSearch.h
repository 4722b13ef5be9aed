#pragma once

// The last stage of the import: the gas value, found by simulating the body
// in the jellona scene.

#include <string>

#include "model/MeshGenerator.h"
#include "model/import/Silhouette.h"

/// Outcome of the search for a gas value.
struct GasChoice {
    bool ok = false;
    std::string problem;
    float gas = 0.0f;
    double builtVolume = 0.0;
    double settledVolume = 0.0;  ///< mean volume once the inflate ramp has settled
    int probes = 0;              ///< simulations run
    bool ballTest = false;       ///< whether the ball test ran and passed
    /// How much of its outline the body keeps once settled with the scene's
    /// first ball, and after the ball test's rain of balls.
    ShapeKept firstBall, afterBalls;
    bool shapeMeasured = false;
};

/// Steps the body settles for before its shape with the first ball is measured.
constexpr int kShapeSteps = 1500;

/// Balls dropped on the body by the ball test.
constexpr int kBallTestBalls = 25;

/// Simulates the jellona scene (inflate ramp up to full pressure) and picks
/// the gas value for which the body settles at its built volume and stays
/// finite; with `fixedGas` > 0 only checks that value. Then drops balls onto
/// the body and checks that it stays finite under their contacts.
GasChoice chooseGas(const BodyMesh& mesh, float fixedGas);
