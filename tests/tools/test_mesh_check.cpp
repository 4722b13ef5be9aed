// `wobble mesh check` on the shipped bodies and on small files that each
// show one fault.

#include <gtest/gtest.h>

#include "model/MeshCheck.h"
#include "model/MeshGenerator.h"
#include "tests/tools/ToolTestSupport.h"

namespace {
// Builds a path by joining the tool fixtures folder and `name` with a slash; it does not check
// that the file exists.
std::string fixture(const std::string& name) { return std::string(WOBBLE_TOOL_FIXTURES) + "/" + name; }
}  // namespace

// Each shipped body is both run through the command and measured directly, so the printed verdict
// and the exact node, spring and triangle counts are checked against the same file.
TEST(MeshCheck, TheShippedBodiesAreSound) {
    struct Body {
        const char* file;
        int nodes, springs, triangles;
        bool light;  ///< too light for jellona's falling balls
    };
    // The cushion is made for jellona_mesh's one heavy ball; under falling
    // balls its numbers run away, and the check says so.
    for (const Body& b :
         {Body{"assets/balloon.mesh", 162, 480, 320, false}, Body{"assets/meshes/mesh6.txt", 866, 2592, 1728, true}}) {
        const Finished f = runWobble({"mesh", "check", std::string(WOBBLE_SOURCE_DIR) + "/" + b.file});
        // The status must be 0 even for the cushion: a warning alone does not fail the check.
        EXPECT_EQ(f.status, 0) << f.output;
        EXPECT_NE(f.output.find("a closed body, ready for the programs"), std::string::npos) << f.output;
        EXPECT_NE(f.output.find("consistent, facing outwards"), std::string::npos) << f.output;
        // This ties the warning's presence to `light`, so a warning on the balloon and a missing
        // warning on the cushion both fail.
        EXPECT_EQ(f.output.find("warning") != std::string::npos, b.light) << f.output;
        MeshFigures m;
        std::string error;
        ASSERT_TRUE(measureMeshFile(std::string(WOBBLE_SOURCE_DIR) + "/" + b.file, m, error)) << error;
        EXPECT_EQ(m.nodes, b.nodes);
        EXPECT_EQ(m.springs, b.springs);
        EXPECT_EQ(m.triangles, b.triangles);
        EXPECT_GT(m.pinned, 0);
        EXPECT_GT(m.volume, 0);
        // The three fault counts are expected to add up to zero for a sound body.
        EXPECT_EQ(m.springsOffSurface + m.edgesWithoutSpring + m.listsDiffering, 0);
        // The light flag must agree with the measured median mass falling below
        // `kLightMedianMass`, the same flag that predicts the printed warning.
        EXPECT_EQ(m.medianMass < kLightMedianMass, b.light);
    }
}

TEST(MeshCheck, TheFormatsOwnTetrahedronHasItsVolume) {
    // The tetrahedron of the format's description, with its listed volume.
    const std::string text = readFile(fixture("tetra_disagreeing.mesh"));
    std::string fixed = text;
    // The fixture holds the triangle line "5 4 3 1 2 3"; the 11 characters of that text are
    // replaced so its last two corners swap, which reverses that one triangle and makes all four
    // agree and face outwards, giving the volume near 0.433.
    fixed.replace(fixed.find("5 4 3 1 2 3"), 11, "5 4 3 1 3 2");
    TempDir dir;
    std::ofstream(dir.file("tetra.mesh")) << fixed;
    MeshFigures m;
    std::string error;
    ASSERT_TRUE(measureMeshFile(dir.file("tetra.mesh"), m, error)) << error;
    EXPECT_NEAR(m.volume, 0.433, 0.001);
    EXPECT_TRUE(m.oriented());
}

struct FaultCase {
    const char* file;
    const char* expected;
};

// Makes gtest name a failing case by its fixture file, not by the struct's bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.file; }

class MeshCheckFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(MeshCheckFaults, AreNamedAndFail) {
    const Finished f = runWobble({"mesh", "check", fixture(GetParam().file)});
    // A fault must end the command with status 1, not just print a message.
    EXPECT_EQ(f.status, 1) << f.output;
    EXPECT_NE(f.output.find(GetParam().expected), std::string::npos) << f.output;
}

INSTANTIATE_TEST_SUITE_P(
    MeshCheck, MeshCheckFaults,
    testing::Values(FaultCase{"tetra_inside_out.mesh",
                              "tetra_inside_out.mesh:9: the triangles face inwards (the volume is -0.433)"},
                    FaultCase{"tetra_open.mesh", "3 triangle edges belong to one triangle only"},
                    FaultCase{"tetra_disagreeing.mesh", "3 edges join triangles that run along them the same way"}),
    [](const testing::TestParamInfo<FaultCase>& info) {
        // The test name is the file name up to its first dot, so "tetra_inside_out.mesh" gives
        // "tetra_inside_out"; these names must stay distinct and valid identifiers.
        const std::string file = info.param.file;
        return file.substr(0, file.find('.'));
    });

TEST(MeshCheck, AFileTheLoaderRefusesShowsTheLoadersWords) {
    TempDir dir;
    std::ofstream(dir.file("bad.mesh")) << "GAS 1.0\nNODES 2\n0 0 0\n1 1 x\n";
    const Finished f = runWobble({"mesh", "check", dir.file("bad.mesh")});
    EXPECT_EQ(f.status, 1);
    EXPECT_NE(f.output.find("refused by the loader"), std::string::npos) << f.output;
    EXPECT_NE(f.output.find("bad.mesh:4: node 1 z is not a number: 'x'"), std::string::npos) << f.output;
    // A file that does not exist also gives status 1 and the loader's own "cannot be opened" text.
    const Finished missing = runWobble({"mesh", "check", dir.file("missing.mesh")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("missing.mesh: cannot be opened"), std::string::npos) << missing.output;
}

TEST(MeshCheck, WarnsOfListsThatDoNotMatchAndOfLightNodes) {
    const Finished lists = runWobble({"mesh", "check", fixture("tetra_wrong_lists.mesh")});
    // Lists that disagree only warn, so the status stays 0.
    EXPECT_EQ(lists.status, 0) << lists.output;
    EXPECT_NE(lists.output.find("warning: 1 nodes list other triangles than those that use them"), std::string::npos)
        << lists.output;

    // The balloon one level finer: a quarter of the mass per node.
    TempDir dir;
    BodyMesh fine = makeBalloon(3);
    std::ofstream(dir.file("fine.mesh")) << writeMeshText(fine);
    const Finished light = runWobble({"mesh", "check", dir.file("fine.mesh")});
    EXPECT_EQ(light.status, 0) << light.output;
    EXPECT_NE(light.output.find("warning: the nodes are light"), std::string::npos) << light.output;
}

TEST(MeshCheck, FiguresGoToStandardOutputAndFaultsToStandardError) {
    // A balloon with a gas below zero: the pressure would pull it in.
    TempDir dir;
    BodyMesh balloon = makeBalloon(2);
    // A gas below zero still loads, so the figures print; the check then fails on the gas value.
    balloon.gas = -5.0f;
    std::ofstream(dir.file("sucked.mesh")) << writeMeshText(balloon);
    // `runApart` keeps the two streams separate, so the figures are looked for in `out` and the
    // exact error line in `err`.
    const Streams s = runApart({WOBBLE_BINARY, "mesh", "check", dir.file("sucked.mesh")});
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.out.find("loads, but is not a sound body"), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("  gas              -5\n"), std::string::npos) << s.out;
    EXPECT_EQ(s.err, "error: the gas value is -5: a body needs gas above 0, or the pressure pulls it in\n");

    const Streams missing = runApart({WOBBLE_BINARY, "mesh", "check", dir.file("none.mesh")});
    EXPECT_EQ(missing.status, 1);
    // When the loader refuses the file, nothing at all goes to standard output.
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("refused by the loader"), std::string::npos) << missing.err;
}

// The material and its stable step: a fine body with the shipped material is
// warned of; with a material of its own it steps with the substeps it needs.
TEST(MeshCheck, PrintsTheMaterialAndWarnsOfAnUnstableStep) {
    TempDir dir;
    BodyMesh fine = makeBalloon(4);
    // The shipped material is written first; the two fields are changed only after it, so
    // "shipped.mesh" keeps the default material and "own.mesh" gets the changed one.
    std::ofstream(dir.file("shipped.mesh")) << writeMeshText(fine);
    fine.material.restLengthFactor = 1.0f;
    fine.material.bending = 300.0f;
    std::ofstream(dir.file("own.mesh")) << writeMeshText(fine);

    const Streams shipped = runApart({WOBBLE_BINARY, "mesh", "check", dir.file("shipped.mesh")});
    EXPECT_EQ(shipped.status, 0);
    EXPECT_NE(shipped.out.find("  material         the default: rest length 0.2 of built"), std::string::npos)
        << shipped.out;
    // The unstable-step warning goes to standard error but leaves the status at 0.
    EXPECT_NE(shipped.err.find("warning: the material is unstable for this body: a time step of 0.05 in 1 substep"),
              std::string::npos)
        << shipped.err;

    const Streams own = runApart({WOBBLE_BINARY, "mesh", "check", dir.file("own.mesh")});
    EXPECT_EQ(own.status, 0);
    EXPECT_NE(own.out.find("  material         the file's: rest length 1 of built"), std::string::npos) << own.out;
    EXPECT_NE(own.out.find("bending 300"), std::string::npos) << own.out;
    MeshFigures m;
    std::string error;
    ASSERT_TRUE(measureMeshFile(dir.file("own.mesh"), m, error)) << error;
    // The file's own material needs more than one substep, and the count used must equal the
    // stable count that was measured, which is also the number printed.
    EXPECT_GT(m.substeps, 1);
    EXPECT_EQ(m.substeps, m.stableSubsteps);
    EXPECT_NE(own.out.find("it steps with " + std::to_string(m.substeps)), std::string::npos) << own.out;
    // With a material that steps stably, standard error stays empty.
    EXPECT_EQ(own.err, "");
}
