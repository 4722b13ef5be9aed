// wobble mesh check: a mesh file's figures on standard output, what is
// wrong with it and what may trouble it on standard error.

#include "tools/MeshCheckCommand.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "io/Printable.h"
#include "model/MeshCheck.h"
#include "sim/Body.h"
#include "tools/CommandLine.h"

namespace {

// Everything goes to standard output, and the flush at the end makes the figures appear before the
// errors and warnings that checkMeshFile then writes to standard error.
void printFigures(const std::string& file, const MeshFigures& m, bool sound) {
    std::printf("%s: %s\n", file.c_str(),
                sound ? "a closed body, ready for the programs" : "loads, but is not a sound body");
    std::printf("  nodes            %d (%d pinned to the floor)\n", m.nodes, m.pinned);
    // The bending-spring clause appears only when the material adds any bending springs.
    if (m.bendingSprings > 0)
        std::printf("  springs          %d, and %d bending springs the material adds across the edges\n", m.springs,
                    m.bendingSprings);
    else
        std::printf("  springs          %d\n", m.springs);
    std::printf("  triangles        %d\n", m.triangles);
    std::printf("  gas              %.6g\n", m.gas);
    std::printf("  volume           %.6g\n", m.volume);
    // For an open surface the line gives the counts of open edges and over-shared edges instead of
    // "yes".
    std::printf("  closed           %s\n", m.closed() ? "yes, every triangle edge joins two triangles"
                                                      : ("no: " + std::to_string(m.boundaryEdges) + " open and " +
                                                         std::to_string(m.crowdedEdges) + " over-shared edges")
                                                            .c_str());
    // Orientation is judged only for a closed surface. Disagreeing edges are tested first; after
    // that, a positive volume means the faces point outwards.
    std::printf("  orientation      %s\n", !m.closed()          ? "unknown (not closed)"
                                           : m.disagreeingEdges ? "inconsistent"
                                           : m.volume > 0       ? "consistent, facing outwards"
                                                                : "consistent, facing inwards");
    // A negative index means no such node or spring was found, and then the line is left out.
    if (m.smallestMassNode >= 0)
        std::printf("  node mass        smallest %.4g (node %d), median %.4g\n", m.smallestMass, m.smallestMassNode,
                    m.medianMass);
    if (m.shortestSpringIndex >= 0)
        std::printf("  shortest spring  %.4g (spring %d)\n", m.shortestSpring, m.shortestSpringIndex);
    std::printf("  extent           height %.4g to %.4g, %.4g wide, %.4g deep\n", m.bottom, m.top, m.width, m.depth);
    const Material& mat = m.material;
    // The material is labelled "the default" only when it compares equal to a default-constructed
    // Material.
    std::printf("  material         %s: rest length %.4g of built, springs %.4g linear and %.4g quadratic,\n",
                mat == Material() ? "the default" : "the file's", static_cast<double>(mat.restLengthFactor),
                static_cast<double>(mat.springLinear), mat.springQuadratic);
    std::printf(
        "                   mass %.4g per area, drag %.4g, bending %.4g, time step %.4g, at least %d substep%s\n",
        static_cast<double>(mat.massPerArea), static_cast<double>(mat.drag), static_cast<double>(mat.bending),
        static_cast<double>(mat.timeStep), mat.substeps, mat.substeps == 1 ? "" : "s");
    // Sets the substeps the material's time step would need against the stable substep found for
    // the mesh, next to the substeps the body actually steps with.
    std::printf(
        "  stable substep   %.4g (the stiffest node against its mass, as built); at most %.2g of it is safe, so a "
        "time step of %.4g needs %d substep%s; it steps with %d\n",
        m.stableTimeStep, static_cast<double>(kStableShare), static_cast<double>(mat.timeStep), m.stableSubsteps,
        m.stableSubsteps == 1 ? "" : "s", m.substeps);
    std::fflush(stdout);
}

// Exits 1 when the loader refuses the file or the verdict has faults. Warnings alone keep the
// status at 0. The figures are printed even when there are faults.
int checkMeshFile(const std::string& file) {
    MeshFigures m;
    std::string error;
    if (!measureMeshFile(file, m, error)) {
        std::cerr << faultLine(file, "refused by the loader") << "\n  " << printable(error) << "\n";
        return 1;
    }
    const MeshVerdict verdict = judgeMesh(m);
    printFigures(file, m, verdict.faults.empty());
    // Errors are written before warnings, each as one line.
    for (const std::string& f : verdict.faults) std::cerr << faultLine("error", f) << "\n";
    for (const std::string& w : verdict.warnings) std::cerr << faultLine("warning", w) << "\n";
    return verdict.faults.empty() ? 0 : 1;
}

}  // namespace

/// What `wobble mesh check --help` says above its options.
const char* const kCheckAbout = R"(validate a mesh file and print its figures
Loads FILE as the programs do and prints its figures on standard output; what is
wrong with it goes to standard error (exit status 1), warnings too.)";
/// What `wobble mesh check --help` says below its options.
const char* const kCheckNotes = R"(Example:
  wobble mesh generate balloon -o balloon.mesh
  wobble mesh check balloon.mesh)";

void addCheckCommand(CLI::App& mesh, int& status) {
    // Held by a shared pointer, because the FILE option and the callback use it after
    // addCheckCommand returns.
    auto file = std::make_shared<std::string>();
    CLI::App* check = addCommand(mesh, "check", kCheckAbout, kCheckNotes);
    check->add_option("FILE", *file, "the mesh file")->required();
    // `status` is set only when the check subcommand is chosen.
    check->callback([file, &status] { status = checkMeshFile(*file); });
}
