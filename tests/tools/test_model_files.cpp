// `wobble mesh import` on model files written by other programs: OpenSCAD
// exports solids as STL (ASCII and binary), and OpenCTM's converter
// turns them into OBJ and PLY; a box written in the test shows the up axis
// each format is taken with, and what --gas and --detail do.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "io/MeshFile.h"
#include "model/MeshCheck.h"
#include "model/import/Silhouette.h"
#include "sim/Scene.h"
#include "tests/tools/ToolTestSupport.h"

namespace {

/// Writes `scad` to DIR/NAME.scad and has OpenSCAD export it as FORMAT
/// ("stl", "binstl", "off"); for "obj" and "ply" the binary STL is
/// converted by ctmconv. Returns the model file's name, or "" on failure.
std::string exportSolid(const TempDir& dir, const std::string& name, const std::string& scad, const std::string& format,
                        std::string& said) {
    const std::string source = dir.file(name + ".scad");
    std::ofstream(source) << scad << "\n";
    const bool converted = format == "obj" || format == "ply";
    const std::string openscadFormat = converted ? "binstl" : format == "stl" ? "asciistl" : format;
    const std::string exported = dir.file(name + (converted ? "-export" : "") + (format == "off" ? ".off" : ".stl"));
    Finished f = runToEnd({"openscad", "--export-format", openscadFormat, "-o", exported, source});
    said = f.output;
    if (f.status != 0) return "";
    if (!converted) return exported;
    const std::string model = dir.file(name + "." + format);
    f = runToEnd({"ctmconv", exported, model});
    said += f.output;
    return f.status == 0 ? model : "";
}

struct Solid {
    const char* name;
    const char* scad;
    const char* format;
    const char* up;  ///< --up, or "" for the format's own default
    double top;      ///< expected height of the imported body
    double width;    ///< expected width (x) of the imported body
};

void PrintTo(const Solid& c, std::ostream* out) { *out << c.name; }

}  // namespace

class ModelFiles : public testing::TestWithParam<Solid> {};

TEST_P(ModelFiles, ImportIntoBodiesThatStandAndStayInflated) {
    if (!haveProgram("openscad") || !haveProgram("ctmconv"))
        GTEST_FAIL() << "openscad and ctmconv are installed by scripts/setup.sh";
    const Solid& s = GetParam();
    TempDir dir;
    std::string said;
    const std::string model = exportSolid(dir, s.name, s.scad, s.format, said);
    ASSERT_FALSE(model.empty()) << said;

    // The shipped bodies' material and spring length: these cases are about
    // the file formats, and such bodies are quick to search and to step.
    std::vector<std::string> args = {"mesh",     "import", model,        "-o",     dir.file("body.mesh"),
                                     "--detail", "0.4",    "--material", "default"};
    if (*s.up) args.insert(args.end(), {"--up", s.up});
    const Finished imported = runWobble(args);
    ASSERT_EQ(imported.status, 0) << imported.output;
    EXPECT_NE(imported.output.find("found by simulating"), std::string::npos) << imported.output;

    // The file is a sound body of the expected size, standing upright.
    MeshFigures m;
    std::string error;
    ASSERT_TRUE(measureMeshFile(dir.file("body.mesh"), m, error)) << error;
    EXPECT_TRUE(m.oriented()) << imported.output;
    EXPECT_EQ(m.springsOffSurface + m.edgesWithoutSpring + m.listsDiffering, 0);
    EXPECT_GE(m.pinned, 3);
    EXPECT_EQ(m.bottom, 0.0);
    EXPECT_NEAR(m.top, s.top, 0.1 * s.top);
    EXPECT_NEAR(m.width, s.width, 0.1 * s.width);
    EXPECT_GE(m.medianMass, kLightMedianMass);

    // In the jellona scene it inflates to about its built volume and stays
    // finite while balls land on it.
    Scene scene(kJellonaVariant, loadMeshFile(dir.file("body.mesh")).body.value());
    ASSERT_EQ(scene.nodeCount(), m.nodes);
    double settled = 0;
    for (int step = 0; step < 1500; ++step) {
        if (step % 50 == 0) scene.addBall();
        scene.step();
        ASSERT_TRUE(std::isfinite(scene.volume)) << "step " << step;
        if (step >= 1100) settled += scene.volume / 400.0;
    }
    EXPECT_NEAR(settled / m.volume, 1.0, 0.25);
}

INSTANTIATE_TEST_SUITE_P(
    OpenScad, ModelFiles,
    testing::Values(Solid{"cube_ascii_stl", "cube([20, 20, 20], center = true);", "stl", "", 3.0, 3.0},
                    Solid{"sphere_binary_stl", "sphere(r = 10, $fn = 40);", "binstl", "", 3.0, 3.0},
                    // Standing up along z in the file: 3 tall and 1.2 wide.
                    Solid{"cylinder_obj", "cylinder(h = 30, r = 6, $fn = 32);", "obj", "z", 3.0, 1.2},
                    // Wider than tall: held to 5 wide.
                    Solid{"torus_ply", "rotate_extrude($fn = 48) translate([10, 0]) circle(r = 4, $fn = 24);", "ply",
                          "z", 5.0 * 8.0 / 28.0, 5.0},
                    // OFF keeps the caps as polygons of 32 corners, which
                    // Assimp's own OFF reader drops.
                    Solid{"cylinder_off", "cylinder(h = 30, r = 6, $fn = 32);", "off", "z", 3.0, 1.2},
                    // A star prism: its caps are polygons that are not convex.
                    Solid{"star_off",
                          "linear_extrude(height = 20) polygon([for (i = [0:9]) (i % 2 ? 4 : 10) * "
                          "[sin(36 * i), cos(36 * i)]]);",
                          "off", "z", 3.0, 3.0 * 2 * 10 * std::sin(std::acos(-1.0) * 72 / 180) / 20},
                    Solid{"snowman_ascii_stl",
                          "union() { sphere(r = 10, $fn = 32); translate([0, 0, 13]) sphere(r = 7, $fn = 32);"
                          " translate([0, 0, 22]) sphere(r = 4.5, $fn = 24); }",
                          "stl", "", 3.0, 3.0 * 20.0 / 36.5}),
    [](const testing::TestParamInfo<Solid>& info) { return std::string(info.param.name); });

namespace {

/// How much of its outline the body keeps after `steps` steps of the jellona
/// scene with its first ball and, with `rain`, a ball every 40 steps up to
/// 25; false in `finite` when a value was lost.
ShapeKept stepAndMeasure(const Body& body, int steps, bool rain, bool& finite) {
    Scene scene(kJellonaVariant, body);
    finite = true;
    for (int step = 0; step < steps && finite; ++step) {
        if (rain && step > 0 && step % 40 == 0 && step / 40 < 25) scene.addBall();
        scene.step();
        finite = std::isfinite(scene.volume);
    }
    finite = finite && scene.isFinite();
    std::vector<Vec3> now;
    for (const Node& n : scene.nodes()) now.push_back(n.position);
    return shapeKept(scene.body(), now);
}

}  // namespace

// With the default options a capsule keeps its outline: once settled with
// the scene's first ball, and after a rain of 25 balls. The sanitizers
// watch the same stages on a coarser body: at the default detail the gas
// search takes them twenty minutes, and how well a body keeps its outline
// is the normal build's to judge.
TEST(ModelFilesShape, ACapsuleKeepsItsOutline) {
    if (!haveProgram("openscad")) GTEST_FAIL() << "openscad is installed by scripts/setup.sh";
    TempDir dir;
    std::string said;
    const std::string model = exportSolid(
        dir, "capsule", "hull() { for (z = [-10, 10]) translate([0, 0, z]) sphere(r = 7, $fn = 48); }", "binstl", said);
    ASSERT_FALSE(model.empty()) << said;
#ifdef WOBBLE_SANITIZED
    const Finished imported = runWobble({"mesh", "import", model, "-o", dir.file("capsule.mesh"), "--detail", "300"});
#else
    const Finished imported = runWobble({"mesh", "import", model, "-o", dir.file("capsule.mesh")});
#endif
    ASSERT_EQ(imported.status, 0) << imported.output;
    EXPECT_NE(imported.output.find("shape kept"), std::string::npos) << imported.output;

    MeshParse mesh = loadMeshFile(dir.file("capsule.mesh"));
    ASSERT_TRUE(mesh.body) << mesh.error;
    const Body& body = *mesh.body;
    EXPECT_NE(body.material, Material());
    EXPECT_GT(body.bendingSprings, 0);
#ifdef WOBBLE_SANITIZED
    return;
#endif
    EXPECT_GE(body.nodeCount(), 1500);

    bool finite = false;
    const ShapeKept settled = stepAndMeasure(body, 1500, false, finite);
    EXPECT_TRUE(finite);
    EXPECT_GE(settled.front, 0.85) << imported.output;
    EXPECT_GE(settled.side, 0.85) << imported.output;
    const ShapeKept rained = stepAndMeasure(body, 1600, true, finite);
    EXPECT_TRUE(finite);
    EXPECT_GE(rained.front, 0.75) << imported.output;
    EXPECT_GE(rained.side, 0.75) << imported.output;
}

namespace {

/// A box 2 wide (x), 2 deep (y) and 3 tall (z) in the file, written as
/// `format` ("obj", "ply" or "stl", ASCII) under `name`: tall only if z is
/// taken as up.
std::string writeTallBox(const TempDir& dir, const std::string& name, const std::string& format) {
    std::vector<std::array<double, 3>> corners;
    for (int i = 0; i < 8; ++i) corners.push_back({i & 1 ? 2.0 : 0.0, i & 2 ? 2.0 : 0.0, i & 4 ? 3.0 : 0.0});
    const int faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                              {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    std::ostringstream out;
    auto point = [&](int c) {
        return std::to_string(corners[c][0]) + " " + std::to_string(corners[c][1]) + " " +
               std::to_string(corners[c][2]);
    };
    if (format == "obj") {
        for (int c = 0; c < 8; ++c) out << "v " << point(c) << "\n";
        for (const auto& f : faces) out << "f " << f[0] + 1 << " " << f[1] + 1 << " " << f[2] + 1 << "\n";
    } else if (format == "ply") {
        out << "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\nproperty float z\n"
               "element face 12\nproperty list uchar int vertex_indices\nend_header\n";
        for (int c = 0; c < 8; ++c) out << point(c) << "\n";
        for (const auto& f : faces) out << "3 " << f[0] << " " << f[1] << " " << f[2] << "\n";
    } else {
        out << "solid box\n";
        for (const auto& f : faces) {
            out << "facet normal 0 0 0\nouter loop\n";
            for (int c : f) out << "vertex " << point(c) << "\n";
            out << "endloop\nendfacet\n";
        }
        out << "endsolid box\n";
    }
    std::ofstream(dir.file(name)) << out.str();
    return dir.file(name);
}

struct UpCase {
    const char* name;
    const char* file;
    const char* format;
    const char* axis;  ///< as the importer reports it
    double width, top, depth;
};

void PrintTo(const UpCase& c, std::ostream* out) { *out << c.file; }

}  // namespace

class ModelFilesUp : public testing::TestWithParam<UpCase> {};

// Without --up an STL file is taken as z up, as its programs mostly have
// it, and every other file as y up: the same box stands up from an STL file
// and lies on its side from an OBJ or a PLY file.
TEST_P(ModelFilesUp, STLIsZUpAndTheOthersYUp) {
    const UpCase& c = GetParam();
    TempDir dir;
    const std::string model = writeTallBox(dir, c.file, c.format);
    const Finished f =
        runWobble({"mesh", "import", model, "-o", dir.file("body.mesh"), "--detail", "0.4", "--material", "default"});
    ASSERT_EQ(f.status, 0) << f.output;
    EXPECT_NE(f.output.find(std::string("upright with +") + c.axis + " up"), std::string::npos) << f.output;
    MeshFigures m;
    std::string error;
    ASSERT_TRUE(measureMeshFile(dir.file("body.mesh"), m, error)) << error;
    // Scaled to 3 tall; the base is flattened, which spreads it a little.
    EXPECT_EQ(m.bottom, 0.0);
    EXPECT_NEAR(m.top, c.top, 0.1 * c.top);
    EXPECT_NEAR(m.width, c.width, 0.1 * c.width);
    EXPECT_NEAR(m.depth, c.depth, 0.1 * c.depth);
}

INSTANTIATE_TEST_SUITE_P(ModelFiles, ModelFilesUp,
                         testing::Values(
                             // The file's z up: 3 tall on a base of 2 by 2.
                             UpCase{"stl", "box.stl", "stl", "z", 2.0, 3.0, 2.0},
                             UpCase{"stl_upper_case", "BOX.STL", "stl", "z", 2.0, 3.0, 2.0},
                             // The file's y up: 2 tall, so scaled by 1.5, lying along z.
                             UpCase{"obj", "box.obj", "obj", "y", 3.0, 3.0, 4.5},
                             UpCase{"ply", "box.ply", "ply", "y", 3.0, 3.0, 4.5}),
                         [](const testing::TestParamInfo<UpCase>& info) { return std::string(info.param.name); });

// --gas G is written as given once the body has stood the tests with it;
// a gas it does not stand is refused and nothing is written.
TEST(ModelFilesOptions, AGivenGasIsTestedAndWritten) {
    TempDir dir;
    const std::string model = writeTallBox(dir, "box.stl", "stl");
    const std::vector<std::string> args = {"mesh",     "import", model,        "-o",      dir.file("body.mesh"),
                                           "--detail", "0.4",    "--material", "default", "--gas"};
    auto withGas = [&](const std::string& gas) {
        std::vector<std::string> a = args;
        a.push_back(gas);
        return runWobble(a);
    };
    const Finished given = withGas("6");
    ASSERT_EQ(given.status, 0) << given.output;
    EXPECT_NE(given.output.find("gas 6 (given): the body settles at volume "), std::string::npos) << given.output;
    MeshFigures m;
    std::string error;
    ASSERT_TRUE(measureMeshFile(dir.file("body.mesh"), m, error)) << error;
    EXPECT_EQ(m.gas, 6.0);

    std::remove(dir.file("body.mesh").c_str());
    const Finished blown = withGas("100000");
    EXPECT_EQ(blown.status, 1);
    EXPECT_NE(blown.output.find("wobble mesh import: " + model + ": with gas 1e+05 the body does not stay finite\n"),
              std::string::npos)
        << blown.output;
    EXPECT_FALSE(fileExists(dir.file("body.mesh")));
}

// --detail N of 20 or more is a node count: the body gets about N nodes.
TEST(ModelFilesOptions, DetailAsANodeCount) {
    TempDir dir;
    const std::string model = writeTallBox(dir, "box.stl", "stl");
    int previous = 0;
    for (const int count : {250, 700}) {
        SCOPED_TRACE(count);
        const Finished f =
            runWobble({"mesh", "import", model, "-o", dir.file("body.mesh"), "--detail", std::to_string(count)});
        ASSERT_EQ(f.status, 0) << f.output;
        MeshFigures m;
        std::string error;
        ASSERT_TRUE(measureMeshFile(dir.file("body.mesh"), m, error)) << error;
        EXPECT_NEAR(m.nodes, count, 0.15 * count) << f.output;
        EXPECT_GT(m.nodes, previous);
        previous = m.nodes;
    }
}

TEST(ModelFilesRefused, AnOpenBoxIsRefusedWithWhereItIsOpenAndNothingIsWritten) {
    if (!haveProgram("openscad")) GTEST_FAIL() << "openscad is installed by scripts/setup.sh";
    TempDir dir;
    std::string said;
    // A box without its top: four edges of the rim have one triangle each.
    const std::string model =
        exportSolid(dir, "open_box",
                    "polyhedron(points = [[0,0,0],[10,0,0],[10,10,0],[0,10,0],[0,0,10],[10,0,10],[10,10,10],[0,10,10]],"
                    " faces = [[0,1,2,3],[4,5,1,0],[5,6,2,1],[6,7,3,2],[7,4,0,3]]);",
                    "stl", said);
    ASSERT_FALSE(model.empty()) << said;
    const std::string out = dir.file("body.mesh");
    std::ofstream(out) << "an earlier body\n";
    const Finished f = runWobble({"mesh", "import", model, "-o", out});
    EXPECT_EQ(f.status, 1);
    EXPECT_NE(f.output.find("the surface is not closed: 4 edges belong to only one triangle (a hole or an open rim), "
                            "for example near the point ("),
              std::string::npos)
        << f.output;
    EXPECT_NE(f.output.find("nothing was written"), std::string::npos) << f.output;
    EXPECT_EQ(readFile(out), "an earlier body\n");
    EXPECT_FALSE(fileExists(out + ".part"));
}

TEST(ModelFilesRefused, SeparatePiecesAreRefusedUnlessTheLargestIsKept) {
    if (!haveProgram("openscad")) GTEST_FAIL() << "openscad is installed by scripts/setup.sh";
    TempDir dir;
    std::string said;
    const std::string model = exportSolid(dir, "two", "cube(20); translate([40, 0, 0]) cube(10);", "binstl", said);
    ASSERT_FALSE(model.empty()) << said;
    const Finished refused = runWobble({"mesh", "import", model, "-o", dir.file("body.mesh")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("the model has 2 separate pieces (volumes 8000, 1000)"), std::string::npos)
        << refused.output;
    EXPECT_FALSE(fileExists(dir.file("body.mesh")));
    // The pieces matter here, not the detail: a coarse body imports quickly.
    const Finished kept =
        runWobble({"mesh", "import", model, "-o", dir.file("body.mesh"), "--largest-piece", "--detail", "200"});
    EXPECT_EQ(kept.status, 0) << kept.output;
    EXPECT_TRUE(fileExists(dir.file("body.mesh")));
}

TEST(ModelFilesRefused, ABodyOfOurOwnIsToldApart) {
    TempDir dir;
    const std::string balloon = std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh";
    const Finished f = runWobble({"mesh", "import", balloon, "-o", dir.file("body.mesh")});
    EXPECT_EQ(f.status, 1);
    EXPECT_NE(f.output.find(balloon + " is a Wobbleton mesh file already: the programs load it as it is"),
              std::string::npos)
        << f.output;
    std::ofstream(dir.file("broken.mesh")) << "GAS 8\nNODES 2\n0 0 0\n";
    const Finished broken = runWobble({"mesh", "import", dir.file("broken.mesh"), "-o", dir.file("body.mesh")});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.output.find("looks like a Wobbleton mesh file, but it does not load: "), std::string::npos)
        << broken.output;
    EXPECT_FALSE(fileExists(dir.file("body.mesh")));
}

TEST(ModelFilesRefused, AFileThatIsNoModelIsRefused) {
    TempDir dir;
    std::ofstream(dir.file("notes.obj")) << "this is not a model\n";
    const Finished f = runWobble({"mesh", "import", dir.file("notes.obj"), "-o", dir.file("body.mesh")});
    EXPECT_EQ(f.status, 1);
    EXPECT_NE(f.output.find("notes.obj"), std::string::npos) << f.output;
    EXPECT_FALSE(fileExists(dir.file("body.mesh")));
    const Finished missing = runWobble({"mesh", "import", dir.file("none.stl"), "-o", dir.file("body.mesh")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("cannot open"), std::string::npos) << missing.output;
}
