/*
 * Measures a mesh body into MeshFigures, then judges those figures as faults and warnings.
 * measureMeshFile loads a file with the mesh loader and hands the body to measureBody. measureBody
 * resets the figures and fills them in passes: volume, edges, springs, nodes and extent. The edge
 * pass returns the edge list that the spring pass compares against. judgeMesh only reads the
 * figures; its orientation checks run only when closed() holds, so an open mesh is judged on its
 * holes alone.
 */
#include "model/MeshCheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "io/MeshFile.h"
#include "model/SurfaceEdges.h"
#include "sim/Body.h"
#include "sim/Physics.h"

bool measureMeshFile(const std::string& fileName, MeshFigures& m, std::string& error) {
    MeshParse mesh = loadMeshFile(fileName);
    if (!mesh.body) {
        error = mesh.error;
        return false;
    }
    measureBody(*mesh.body, m);
    return true;
}

namespace {

/// The volume as the simulation sums it, from the triangles as built.
double builtVolume(const Body& body) {
    // For a closed surface with unit normals, summing normal.y times centroid.y times area gives
    // the enclosed volume by the divergence theorem. Inward-facing triangles make the total
    // negative, which judgeMesh reports.
    double volume = 0;
    for (const Body::Face& f : body.faces) {
        const Vec3 &a = body.positions[f.a], &b = body.positions[f.b], &c = body.positions[f.c];
        const auto g = physics::faceGeometryOf(a, b, c);
        volume += static_cast<double>(g.normal.y) * g.centroid.y * g.area;
    }
    return volume;
}

/// The surface's faults (see SurfaceEdges.h), and its edges.
std::vector<SurfaceEdge> measureEdges(const Body& body, MeshFigures& m) {
    std::vector<std::array<int, 3>> triangles;
    triangles.reserve(body.faces.size());
    for (const Body::Face& f : body.faces) triangles.push_back({f.a, f.b, f.c});
    std::vector<SurfaceEdge> edges = surfaceEdges(triangles);
    // surfaceFaults counts open, crowded and disagreeing edges from the list; the list itself is
    // returned for measureSprings.
    const SurfaceFaults faults = surfaceFaults(edges);
    m.boundaryEdges = faults.open;
    m.crowdedEdges = faults.crowded;
    m.disagreeingEdges = faults.disagreeing;
    return edges;
}

void measureSprings(const Body& body, const std::vector<SurfaceEdge>& edges, MeshFigures& m) {
    std::set<std::pair<int, int>> onSurface;
    for (const SurfaceEdge& e : edges) onSurface.insert({e.a, e.b});
    std::set<std::pair<int, int>> springAt;
    // The last bendingSprings entries of springs are skipped, so only the file's own springs are
    // counted and measured.
    for (int s = 0; s < body.springCount() - body.bendingSprings; ++s) {
        const Body::Link& spring = body.springs[s];
        // The pair is sorted so that a spring a-b and a spring b-a give the same key.
        const std::pair<int, int> key = std::minmax(spring.a, spring.b);
        springAt.insert(key);
        if (!onSurface.count(key)) ++m.springsOffSurface;
        const double built = body.positions[spring.a].distanceTo(body.positions[spring.b]);
        // An index of -1 means no spring has been seen yet, so the first spring always sets the
        // shortest; with no springs it stays -1 and the length stays 0.
        if (m.shortestSpringIndex < 0 || built < m.shortestSpring) {
            m.shortestSpring = built;
            m.shortestSpringIndex = s;
        }
    }
    // Repeated springs collapse in the set, so each surface edge is counted at most once.
    for (const std::pair<int, int>& edge : onSurface)
        if (!springAt.count(edge)) ++m.edgesWithoutSpring;
}
/// Each node's list must be the triangles that use it (the smooth
/// shading's normals come from it); masses of the free nodes.
void measureNodes(const Body& body, MeshFigures& m) {
    std::vector<std::vector<int>> users(body.nodeCount());
    // Faces are scanned in ascending t, so each users list is already sorted; the listed copy is
    // sorted below so the two compare as sets.
    for (int t = 0; t < body.faceCount(); ++t)
        for (int n : {body.faces[t].a, body.faces[t].b, body.faces[t].c}) users[n].push_back(t);
    std::vector<double> freeMasses;
    for (int i = 0; i < body.nodeCount(); ++i) {
        // Node i's triangles are the slice from listStart[i] to listStart[i + 1] of the flat lists
        // array.
        std::vector<int> listed(body.lists.begin() + body.listStart[i], body.lists.begin() + body.listStart[i + 1]);
        std::sort(listed.begin(), listed.end());
        if (listed != users[i]) ++m.listsDiffering;
        const bool fixed = body.pinned[i] != 0;
        const float mass = body.masses[i];
        if (fixed) ++m.pinned;
        // Written as !(mass > 0), so a NaN mass counts as massless too.
        if (!(mass > 0)) ++m.massless;
        if (!fixed) freeMasses.push_back(mass);
        if (!fixed && (m.smallestMassNode < 0 || mass < m.smallestMass)) {
            m.smallestMass = mass;
            m.smallestMassNode = i;
        }
    }
    if (!freeMasses.empty()) {
        // nth_element places only the middle element; with an even count it takes the upper
        // middle, so for four masses index 2, the third smallest.
        std::nth_element(freeMasses.begin(), freeMasses.begin() + freeMasses.size() / 2, freeMasses.end());
        m.medianMass = freeMasses[freeMasses.size() / 2];
    }
}

void measureExtent(const Body& body, MeshFigures& m) {
    // An empty body leaves the extent figures at 0.
    if (body.nodeCount() == 0) return;
    Vec3 lo = body.positions[0], hi = body.positions[0];
    for (const Vec3& p : body.positions) {
        lo.setMin(p);
        hi.setMax(p);
    }
    m.bottom = lo.y;
    m.top = hi.y;
    m.width = static_cast<double>(hi.x) - lo.x;
    m.depth = static_cast<double>(hi.z) - lo.z;
}

}  // namespace

void measureBody(const Body& body, MeshFigures& m) {
    // The reset puts counters back to 0 and indices to -1 when a figures object is reused.
    m = MeshFigures();
    m.nodes = body.nodeCount();
    m.springs = body.springCount() - body.bendingSprings;
    m.bendingSprings = body.bendingSprings;
    m.material = body.material;
    m.stableTimeStep = body.stableTimeStep();
    m.stableSubsteps = body.stableSubsteps();
    m.substeps = body.substeps();
    m.triangles = body.faceCount();
    m.gas = body.gas;
    m.volume = builtVolume(body);
    // measureEdges runs first, since it fills the edge faults and supplies the edges
    // measureSprings needs.
    measureSprings(body, measureEdges(body, m), m);
    measureNodes(body, m);
    measureExtent(body, m);
}

namespace {

std::string lightNodesWarning(const MeshFigures& m) {
    char text[240];
    // A light median gives the message about the whole body; otherwise the warning is about the
    // single lightest node.
    if (m.medianMass < kLightMedianMass)
        std::snprintf(text, sizeof text,
                      "the nodes are light (half weigh less than %.3g): balls falling onto the body (jellona's "
                      "scene) throw them about and may blow it up; a coarser mesh is steadier (wobble mesh "
                      "import --edge)",
                      m.medianMass);
    else
        std::snprintf(text, sizeof text,
                      "node %d weighs only %.3g: a ball landing on it may throw it about and blow the body up; a "
                      "more even mesh is steadier (wobble mesh import)",
                      m.smallestMassNode, m.smallestMass);
    return text;
}

}  // namespace

MeshVerdict judgeMesh(const MeshFigures& m) {
    MeshVerdict v;
    // The message is built whether or not the condition holds; it is only kept when the condition
    // is true.
    auto fault = [&](bool when, const std::string& what) {
        if (when) v.faults.push_back(what);
    };
    auto warn = [&](bool when, const std::string& what) {
        if (when) v.warnings.push_back(what);
    };
    char gas[64];
    std::snprintf(gas, sizeof gas, "the gas value is %.6g", m.gas);
    fault(m.nodes == 0, "it has no nodes: the programs show no body");
    fault(!(m.gas > 0), std::string(gas) + ": a body needs gas above 0, or the pressure pulls it in");
    fault(m.boundaryEdges > 0, std::to_string(m.boundaryEdges) +
                                   " triangle edges belong to one triangle only: the surface has holes, so its volume "
                                   "and pressure mean nothing");
    fault(m.crowdedEdges > 0, std::to_string(m.crowdedEdges) + " triangle edges are shared by more than two triangles");
    // Disagreement is judged only on a closed surface, and a negative volume only when the
    // triangles also agree and there are nodes. A mesh with holes therefore gets the holes fault
    // alone.
    fault(m.closed() && m.disagreeingEdges,
          std::to_string(m.disagreeingEdges) +
              " edges join triangles that run along them the same way: the triangles do not agree on which side is "
              "outside");
    // !(m.volume > 0) also catches a NaN volume.
    fault(m.closed() && !m.disagreeingEdges && m.nodes > 0 && !(m.volume > 0),
          "the triangles face inwards (the volume is negative): the gas would pull the body in");
    warn(m.listsDiffering > 0, std::to_string(m.listsDiffering) +
                                   " nodes list other triangles than those that use them: their smooth shading is off");
    warn(m.springsOffSurface > 0, std::to_string(m.springsOffSurface) + " springs are not triangle edges");
    warn(m.edgesWithoutSpring > 0, std::to_string(m.edgesWithoutSpring) + " triangle edges have no spring");
    // A material body's skin contact takes a light node's speed towards a
    // ball away, so light nodes trouble only the default material.
    warn(m.material == Material() && m.smallestMassNode >= 0 &&
             (m.medianMass < kLightMedianMass || m.smallestMass < kLightestNodeMass),
         m.smallestMassNode >= 0 ? lightNodesWarning(m) : "");
    warn(m.pinned == 0 && m.nodes > 0, "no node is pinned: the body is not anchored to the floor");
    char unstable[200];
    std::snprintf(unstable, sizeof unstable,
                  "the material is unstable for this body: a time step of %.4g in %d substep%s is more than %.2g "
                  "of the stable substep %.4g; it needs %d substeps",
                  static_cast<double>(m.material.timeStep), m.substeps, m.substeps == 1 ? "" : "s",
                  static_cast<double>(kStableShare), m.stableTimeStep, m.stableSubsteps);
    // stable() compares substeps with stableSubsteps: with 2 substeps and 3 needed, the warning
    // ends "it needs 3 substeps".
    warn(m.nodes > 0 && !m.stable(), unstable);
    return v;
}
