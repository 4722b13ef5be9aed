#pragma once

#include <string>
#include <vector>

#include "sim/Material.h"

struct Body;

/// Figures of a mesh file as the simulation will see it.
struct MeshFigures {
    int nodes = 0, springs = 0, triangles = 0, pinned = 0;
    double gas = 0;
    double volume = 0;           ///< as the simulation sums it (positive: faces point outwards)
    int boundaryEdges = 0;       ///< triangle edges used by one triangle only
    int crowdedEdges = 0;        ///< triangle edges used by more than two triangles
    int disagreeingEdges = 0;    ///< edges whose two triangles run along them the same way
    int springsOffSurface = 0;   ///< springs that are no triangle edge
    int edgesWithoutSpring = 0;  ///< triangle edges with no spring along them
    int listsDiffering = 0;      ///< nodes whose triangle list is not the triangles that use them
    int massless = 0;            ///< nodes (pinned) that no triangle gives mass
    double smallestMass = 0;     ///< of the free nodes
    int smallestMassNode = -1;
    double medianMass = 0;      ///< of the free nodes
    double shortestSpring = 0;  ///< built length
    int shortestSpringIndex = -1;
    double bottom = 0, top = 0, width = 0, depth = 0;
    Material material;          ///< the body's, from the file's material section or the default
    int bendingSprings = 0;     ///< added by the material across the edges (not in the file)
    double stableTimeStep = 0;  ///< the estimate of Body::stableTimeStep
    int stableSubsteps = 1;     ///< the substeps the material needs for the body
    int substeps = 1;           ///< the substeps the body steps with
    bool closed() const { return boundaryEdges == 0 && crowdedEdges == 0; }
    bool oriented() const { return closed() && disagreeingEdges == 0 && volume > 0; }
    /// Whether the body steps within the safe share of its stable step.
    bool stable() const { return substeps >= stableSubsteps; }
};

/// Loads `fileName` with the programs' loader and measures it; on a file
/// the loader refuses returns false with its message in `error`.
bool measureMeshFile(const std::string& fileName, MeshFigures& figures, std::string& error);
/// Measures a body.
void measureBody(const Body& body, MeshFigures& figures);

/// A body whose free nodes mostly weigh less than this is thrown about by
/// landing balls (found by simulating balloons of several sizes and levels).
constexpr double kLightMedianMass = 0.12;
/// A single node lighter than this is trouble wherever a ball lands on it.
constexpr double kLightestNodeMass = 0.03;

/// What keeps a body from being sound ("error: ...") and what may trouble
/// it ("warning: ..."), in words.
struct MeshVerdict {
    std::vector<std::string> faults, warnings;
};
/// Judges measured figures.
MeshVerdict judgeMesh(const MeshFigures& figures);
