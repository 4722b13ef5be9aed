// The mesh loader: console output, the accepted layouts, and refused files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/MeshGenerator.h"
#include "sim/Scene.h"
#include "tests/TestSupport.h"

namespace {

/// Loads a mesh file as the programs do into a fresh jellona scene and
/// returns what it wrote on the console.
Console loadFile(const std::string& path, std::unique_ptr<Scene>& scene) {
    // captureConsole runs the lambda and hands back what it wrote; the scene is built even when
    // the parse failed, so every caller can dereference `scene` afterwards.
    return captureConsole([&] {
        MeshParse mesh = loadMeshFileReporting(path, std::cout, std::cerr);
        // With no parsed body a default Body is used, which the refusal and missing-file tests
        // expect to give zero counts and a zero gas constant.
        scene = std::make_unique<Scene>(kJellonaVariant, mesh.body ? std::move(*mesh.body) : Body());
    });
}

/// The same for `text` in a file named `name`.
Console load(const std::string& text, std::unique_ptr<Scene>& scene, const std::string& name = "body.mesh") {
    // The TempFile lives until loadFile returns, so the file is still on disk while it is read;
    // `name` is what the error messages quote, as in "bad.mesh:14: ".
    TempFile file(text, name);
    return loadFile(file.path(), scene);
}

/// State of the body, for comparing two loads.
std::string bodyState(const Scene& s) {
    // The first line holds the gas constant and the three counts, then one line per node and one
    // per spring; std::to_string prints floats with six decimals, so two loads that differ below
    // 1e-6 compare equal.
    std::string out = std::to_string(s.gasConstant) + " " + std::to_string(s.nodeCount()) + " " +
                      std::to_string(s.springCount()) + " " + std::to_string(s.triangleCount()) + "\n";
    for (int i = 0; i < s.nodeCount(); ++i) {
        const Node& n = s.nodes()[i];
        out += std::to_string(n.position.x) + " " + std::to_string(n.position.y) + " " + std::to_string(n.position.z) +
               " " + std::to_string(n.mass) + " " + std::to_string(n.adjacentCount) + "\n";
    }
    // Only rest lengths are kept for springs; which nodes a spring joins is not compared here.
    for (int i = 0; i < s.springCount(); ++i) out += std::to_string(s.springs()[i].restLength) + "\n";
    return out;
}

// A complete load echoes each section keyword on its own line after "opened...", in file order,
// and writes nothing to the error stream.
TEST(MeshLoader, ConsoleLinesOfACompleteLoad) {
    std::unique_ptr<Scene> scene;
    TempFile file(tetrahedronText(), "tetra.mesh");
    const Console c = loadFile(file.path(), scene);
    EXPECT_EQ(c.out, "Loading mesh file: " + file.path() + " opened...\nGAS\nNODES\nSPRINGS\nTRIANGLES\nLISTS\n");
    EXPECT_EQ(c.err, "");
}

// The out line has no newline of its own: the error stream finishes it with " opening failed!".
TEST(MeshLoader, MissingFileLine) {
    std::unique_ptr<Scene> scene;
    const Console c = loadFile("/nonexistent/balloon.mesh", scene);
    EXPECT_EQ(c.out, "Loading mesh file: /nonexistent/balloon.mesh");
    EXPECT_EQ(c.err, " opening failed!\n");
    EXPECT_EQ(scene->nodeCount(), 0);
    EXPECT_EQ(scene->ballCount(), 1);  // the scene goes on with its ball and floor
    // Stepping a scene with no body must not crash; the test only needs this call to return.
    scene->step();
}

TEST(MeshLoader, TetrahedronExample) {
    auto scene = sceneFromText(tetrahedronText());
    ASSERT_EQ(scene->nodeCount(), 4);
    EXPECT_EQ(scene->springCount(), 6);
    EXPECT_EQ(scene->triangleCount(), 4);
    EXPECT_EQ(scene->body().listCount(), 4);
    EXPECT_EQ(scene->gasConstant, 1.0f);
    const Node& n0 = scene->nodes()[0];
    ASSERT_EQ(n0.adjacentCount, 3);
    // Adjacent triangles are pointers into the scene's own triangle array, so they are checked
    // against those addresses, in list order 0, 1, 2.
    EXPECT_EQ(n0.adjacentTriangles[0], &scene->triangles()[0]);
    EXPECT_EQ(n0.adjacentTriangles[1], &scene->triangles()[1]);
    EXPECT_EQ(n0.adjacentTriangles[2], &scene->triangles()[2]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(scene->nodes()[i].adjacentCount, 3);
    // Spring 5 is the "3 1" line of the example text, so nodeA and nodeB keep the file's order.
    EXPECT_EQ(scene->springs()[5].nodeA, &scene->nodes()[3]);
    EXPECT_EQ(scene->springs()[5].nodeB, &scene->nodes()[1]);
    EXPECT_EQ(scene->triangles()[3].nodeB, &scene->nodes()[3]);
    // Every face points outwards, so the summed volume is positive.
    scene->step();
    // Volume is only computed by a step, so the check on the outward faces comes after step().
    EXPECT_NEAR(scene->volume, 0.433f, 2e-3f);
    for (int i = 0; i < 4; ++i) EXPECT_GT(scene->nodes()[i].mass, 0.0f);
}

TEST(MeshLoader, LayoutAndKeywordsDoNotMatter) {
    std::unique_ptr<Scene> reference;
    load(tetrahedronText(), reference);
    const std::string expected = bodyState(*reference);

    // Each variant changes only whitespace, keywords, edge numbers or trailing text, and must load
    // to the same bodyState as the reference.
    std::string oneLine = tetrahedronText(), tokenPerLine = tetrahedronText(), crlf, tabs = tetrahedronText();
    for (char& c : oneLine)
        if (c == '\n') c = ' ';
    for (char& c : tokenPerLine)
        if (c == ' ') c = '\n';
    for (char c : std::string(tetrahedronText())) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (char& c : tabs)
        if (c == ' ') c = '\t';
    std::string sameWord = tetrahedronText();
    for (const char* word : {"GAS", "NODES", "SPRINGS", "TRIANGLES", "LISTS"})
        sameWord.replace(sameWord.find(word), std::string(word).size(), "42");
    std::string otherEdges = tetrahedronText();
    // "0 3 1 0 1 2" is the first triangle: three edge numbers, then corners A, B and C. The
    // replacement text "-7 99999 +3" changes only the edge numbers, which the loader must not
    // check; the 11 is the length of the text being replaced.
    otherEdges.replace(otherEdges.find("0 3 1 0 1 2"), 11, "-7 99999 +3 0 1 2");

    struct Case {
        const char* name;
        std::string text;
    } cases[] = {{"one line", oneLine},
                 {"token per line", tokenPerLine},
                 {"CR LF", crlf},
                 {"tabs", tabs},
                 {"same keyword", sameWord},
                 {"any edge numbers", otherEdges},
                 {"trailing text", std::string(tetrahedronText()) + "whatever follows\n is not read ~~~"}};
    for (const Case& c : cases) {
        std::unique_ptr<Scene> scene;
        const Console console = load(c.text, scene);
        EXPECT_EQ(console.err, "") << c.name;
        EXPECT_EQ(bodyState(*scene), expected) << c.name;
    }
    std::unique_ptr<Scene> scene;
    EXPECT_NE(load(sameWord, scene).out.find("opened...\n42\n42\n42\n42\n42\n"), std::string::npos);
}

// Single letters serve as keywords. With every count zero the load still succeeds and keeps gas
// 2.5, unlike a refused file, which leaves the gas at 0.
TEST(MeshLoader, AllCountsZeroIsABodylessScene) {
    std::unique_ptr<Scene> scene;
    const Console c = load("a 2.5 b 0 c 0 d 0 e 0", scene);
    EXPECT_NE(c.out.find("opened...\na\nb\nc\nd\ne\n"), std::string::npos);
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(scene->nodeCount() + scene->springCount() + scene->triangleCount() + scene->body().listCount(), 0);
    EXPECT_EQ(scene->gasConstant, 2.5f);
}

TEST(MeshLoader, PinRuleAndNumberForms) {
    // Nodes are three coordinates each: (0, 0.05, 0), (1, 0.1, 0), (0.5, 1, -0.25), (.25, 2., +3).
    // Triangles are three edge numbers plus three corners, and each list is a count followed by
    // that many triangle indices.
    auto scene = sceneFromText(
        "G +1.5e0 N 4 0 0.05 0 1 0.1 0 0.5 1.0E0 -0.25 .25 2. +3 "
        "S 3 0 1 1 2 2 3 T 2 0 0 0 0 1 2 0 0 0 1 3 2 L 4 1 0 2 0 1 2 0 1 1 1");
    ASSERT_EQ(scene->nodeCount(), 4);
    EXPECT_EQ(scene->gasConstant, 1.5f);
    // Node 0's written y of 0.05 comes back pinned and set to 0, while node 1's y of 0.1 stays
    // free, so the pinning limit lies between those two values.
    EXPECT_TRUE(scene->nodes()[0].fixed);
    EXPECT_EQ(scene->nodes()[0].position.y, 0.0f);
    EXPECT_FALSE(scene->nodes()[1].fixed);
    EXPECT_EQ(scene->nodes()[1].position.y, 0.1f);
    // The forms ".25", "2.", "+3", "+1.5e0" and "1.0E0" must all parse.
    EXPECT_EQ(scene->nodes()[3].position.x, 0.25f);
    EXPECT_EQ(scene->nodes()[3].position.z, 3.0f);
}

/// A refused file: the message names the file and the line, and the scene
/// has no body at all.
struct Refusal {
    const char* name;
    std::string text;
    // The 1-based line of the file that the message names; `what` is a substring the message must
    // contain.
    int line;
    const char* what;
};

std::string tetraWith(const std::string& from, const std::string& to) {
    std::string t = tetrahedronText();
    // `from` must occur in the text: if find returns npos, replace throws std::out_of_range
    // instead of the test failing cleanly.
    t.replace(t.find(from), from.size(), to);
    return t;
}

/// The example tetrahedron with every triangle's corners B and C swapped.
std::string insideOutTetrahedron() {
    // Swapping B and C reverses each face's winding, so the summed volume becomes -0.433, the
    // negative of the example's.
    std::string t = tetrahedronText();
    for (const auto& [from, to] : {std::pair{"0 3 1 0 1 2", "0 3 1 0 2 1"},
                                   {"1 4 2 0 2 3", "1 4 2 0 3 2"},
                                   {"2 5 0 0 3 1", "2 5 0 0 1 3"},
                                   {"5 4 3 1 3 2", "5 4 3 1 2 3"}})
        t.replace(t.find(from), std::string(from).size(), to);
    return t;
}

TEST(MeshLoader, RefusedFilesTable) {
    // In "infinite coordinate", 1e39 is above the float maximum of about 3.4e38, and in "count
    // beyond int", 99999999999 is above 2147483647. In "free node without mass", node 3's list is
    // empty, so no triangle lends it mass. In "binary garbage", the length-6 constructor and the
    // appended '\0' keep bytes that a plain C string would cut off.
    const Refusal cases[] = {
        {"empty file", "", 1, "file ends early: expected the keyword of the gas section"},
        {"bad gas", tetraWith("GAS 1.0", "GAS one"), 1, "the gas value is not a number: 'one'"},
        {"bad coordinate", tetraWith("1 1 0\n", "1 1x 0\n"), 4, "node 1 y is not a number: '1x'"},
        {"nan coordinate", tetraWith("1 1 0\n", "1 nan 0\n"), 4, "node 1 y is not finite"},
        {"infinite coordinate", tetraWith("1 1 0\n", "1 1e39 0\n"), 4, "node 1 y is out of range"},
        {"negative count", tetraWith("SPRINGS 6", "SPRINGS -6"), 7, "the spring count is negative: -6"},
        {"count not an integer", tetraWith("NODES 4", "NODES 4.0"), 2, "the node count is not an integer"},
        {"count beyond int", tetraWith("NODES 4", "NODES 99999999999"), 2, "out of the integer range"},
        {"spring node out of range", tetraWith("3 1\nTRI", "3 4\nTRI"), 13,
         "spring 5 second node is 4, out of range (0 to 3)"},
        {"negative node number", tetraWith("0 1\n0 2", "-1 1\n0 2"), 8, "spring 0 first node is -1"},
        {"corner out of range", tetraWith("5 4 3 1 3 2", "5 4 3 1 3 9"), 18, "triangle 3 corner C is 9"},
        {"list triangle out of range", tetraWith("3 1 2 3\n", "3 1 2 4\n"), 23,
         "list 3 triangle is 4, out of range (0 to 3)"},
        {"list count differs", tetraWith("LISTS 4", "LISTS 3"), 19, "the list count 3 differs from the node count 4"},
        {"early end in lists", tetraWith("3 1 2 3\n", "3 1 2"), 23, "file ends early: expected list 3 triangle"},
        {"early end in nodes", "GAS 1 NODES 3 0 1 0 1 1", 1, "file ends early: expected node 1 z"},
        {"keyword too long", "GAS 1 " + std::string(256, 'K') + " 0", 1,
         "keyword of the node section is longer than 255 characters"},
        {"coincident spring", tetraWith("0 1\n0 2", "0 0\n0 2"), 8,
         "spring 0 joins nodes 0 and 0, which lie at the same place"},
        {"free node without mass", "G 1 N 4 0 1 0 1 1 0 0 1 1 5 5 5 S 0 T 1 0 0 0 0 1 2 L 4 1 0 1 0 1 0 0", 1,
         "node 3 is free but has no mass"},
        {"binary garbage", std::string("GAS \x01\xff", 6) + std::string(1, '\0') + " N", 1,
         "the gas value is not a number"},
        // Within 2,000 steps of such a body every node is NaN, without a word.
        {"faces inwards", insideOutTetrahedron(), 14,
         "the triangles face inwards (the volume is -0.433): the gas would pull the body in"},
    };
    for (const Refusal& c : cases) {
        std::unique_ptr<Scene> scene;
        const Console console = load(c.text, scene, "bad.mesh");
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(console.err.empty());
        // Exactly one line on the error stream, with the file and line prefix and the expected
        // wording; after that, no part of the body may remain.
        EXPECT_EQ(std::count(console.err.begin(), console.err.end(), '\n'), 1) << console.err;
        const std::string where = "bad.mesh:" + std::to_string(c.line) + ": ";
        EXPECT_NE(console.err.find(where), std::string::npos) << console.err;
        EXPECT_NE(console.err.find(c.what), std::string::npos) << console.err;
        EXPECT_EQ(scene->nodeCount(), 0);
        EXPECT_EQ(scene->springCount(), 0);
        EXPECT_EQ(scene->triangleCount(), 0);
        EXPECT_EQ(scene->body().listCount(), 0);
        EXPECT_EQ(scene->gasConstant, 0.0f);
        scene->step();  // runs on soundly without a body
    }
}

TEST(MeshLoader, HugeCountInASmallFileDoesNotAllocateIt) {
    std::unique_ptr<Scene> scene;
    // The six numbers cover nodes 0 and 1 only, so a count of 2147483647 fails at node 2 x, which
    // is where the text runs out.
    const Console c = load("GAS 1 NODES 2147483647 0 1 0 1 1 1", scene, "huge.mesh");
    EXPECT_NE(c.err.find("huge.mesh:1: file ends early: expected node 2 x"), std::string::npos) << c.err;
    // Zero counts in every section, including the lists, are still a valid file.
    const Console lists = load("G 1 N 0 S 0 T 0 L 0 ", scene);
    EXPECT_EQ(lists.err, "");
    // A list that claims 2147483647 triangles likewise stops at the end of the file.
    const Console longList = load(tetraWith("3 1 2 3\n", "2147483647 1 2 3\n"), scene, "list.mesh");
    EXPECT_NE(longList.err.find("file ends early"), std::string::npos);
}

TEST(MeshLoader, KeywordsAreEchoedAsPrintableText) {
    // A keyword can hold any bytes but blanks; echoed raw, a mesh file could
    // set the terminal's title or clear its screen.
    struct Case {
        std::string keyword, echoed;
    } cases[] = {
        {"NODES", "NODES"},
        {"node-to-triangle", "node-to-triangle"},
        {"Knoten\xc3\xa4\xe2\x82\xac", "Knoten\xc3\xa4\xe2\x82\xac"},  // UTF-8 text stays as it is
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},                    // set the window title
        {"\x1b[2J", "\\x1b[2J"},                                       // clear the screen
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},  // C1 control in UTF-8
        {"\x9b"
         "2J\xff",
         "\\x9b2J\\xff"},  // bytes that are no UTF-8
        {"a\x7f", "a\\x7f"},
    };
    // The keyword stands in the node section with a count of 0, so its echo must appear between
    // "GAS" and "S".
    for (const Case& c : cases) {
        std::unique_ptr<Scene> scene;
        const Console console = load("GAS 1 " + c.keyword + " 0 S 0 T 0 L 0", scene);
        EXPECT_EQ(console.err, "") << c.echoed;
        EXPECT_NE(console.out.find(" opened...\nGAS\n" + c.echoed + "\nS\n"), std::string::npos) << console.out;
    }
}

// parseMesh writes nothing to either stream, keeps the keywords read up to the fault, and puts the
// message, "file:line: " and all, in `error`.
TEST(MeshParser, IsQuietAndKeepsTheKeywordsReadBeforeAFault) {
    const Console c = captureConsole([] {
        const MeshParse ok = parseMesh(tetrahedronText(), "t.mesh");
        EXPECT_TRUE(ok.body);
        EXPECT_EQ(ok.keywords, (std::vector<std::string>{"GAS", "NODES", "SPRINGS", "TRIANGLES", "LISTS"}));
        const MeshParse bad = parseMesh("GAS 1 NODES 1 0 1 x", "t.mesh");
        EXPECT_FALSE(bad.body);
        EXPECT_EQ(bad.error, "t.mesh:1: node 0 z is not a number: 'x'");
        EXPECT_EQ(bad.keywords, (std::vector<std::string>{"GAS", "NODES"}));
        std::istringstream stream(tetrahedronText());
        // The stream overload reads the same text to a body.
        EXPECT_TRUE(parseMesh(stream, "stream").body);
    });
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "");
}

// A material written after the lists reads back exactly, and the programs'
// loader says the same lines with it as without it.
TEST(MeshMaterial, RoundTripsAndKeepsTheConsoleLines) {
    Material m;
    m.restLengthFactor = 1.0f;
    m.springLinear = 0.0312345f;
    // Values with many digits check that the written section is precise enough for the parsed
    // material to compare equal to `m`.
    m.springQuadratic = 0.1234567890123;
    m.massPerArea = 3.3f;
    m.drag = 0.07f;
    m.timeStep = 0.025f;
    m.substeps = 6;
    m.bending = 200.0f;
    const std::string text = std::string(tetrahedronText()) + materialSection(m);
    const MeshParse parsed = parseMesh(text, "t.mesh");
    ASSERT_TRUE(parsed.body) << parsed.error;
    EXPECT_EQ(parsed.body->material, m);
    EXPECT_EQ(parsed.keywords, (std::vector<std::string>{"GAS", "NODES", "SPRINGS", "TRIANGLES", "LISTS"}));
    // Without a material section the body carries the default Material.
    EXPECT_EQ(bodyFromText(tetrahedronText()).material, Material());

    std::unique_ptr<Scene> plain, withMaterial;
    TempFile a(tetrahedronText(), "t.mesh"), b(text, "t.mesh");
    const Console plainLines = loadFile(a.path(), plain);
    const Console materialLines = loadFile(b.path(), withMaterial);
    EXPECT_EQ(plainLines.out, "Loading mesh file: " + a.path() + " opened...\nGAS\nNODES\nSPRINGS\nTRIANGLES\nLISTS\n");
    EXPECT_EQ(materialLines.out,
              "Loading mesh file: " + b.path() + " opened...\nGAS\nNODES\nSPRINGS\nTRIANGLES\nLISTS\n");
    EXPECT_EQ(materialLines.err, "");
    EXPECT_EQ(withMaterial->body().material, m);
    // Its mass per area weighs the nodes.
    EXPECT_FLOAT_EQ(withMaterial->nodes()[0].mass, plain->nodes()[0].mass * 3.3f / 2.0f);
}

// A body written back as mesh text (the page's save) parses into the same body.
TEST(MeshMaterial, ABodyWrittenBackIsTheSameBody) {
    Material m;
    m.restLengthFactor = 1.0f;
    m.bending = 300.0f;
    for (const Material& material : {Material(), m}) {
        BodyMesh balloon = makeBalloon(1);
        balloon.material = material;
        // The body goes through two writers, writeMeshText of a BodyMesh and then bodyMeshText of
        // a Body; the second text parsed again must give back the same text.
        const std::string text = writeMeshText(balloon);
        const Body body = bodyFromText(text);
        const Body again = bodyFromText(bodyMeshText(body));
        EXPECT_EQ(again.material, body.material);
        EXPECT_EQ(again.gas, body.gas);
        EXPECT_EQ(again.positions.size(), body.positions.size());
        for (std::size_t i = 0; i < body.positions.size(); ++i) {
            EXPECT_EQ(again.positions[i].x, body.positions[i].x);
            EXPECT_EQ(again.positions[i].y, body.positions[i].y);
            EXPECT_EQ(again.positions[i].z, body.positions[i].z);
        }
        EXPECT_EQ(again.masses, body.masses);
        EXPECT_EQ(again.springCount(), body.springCount());
        EXPECT_EQ(again.bendingSprings, body.bendingSprings);
        EXPECT_EQ(again.lists, body.lists);
        EXPECT_EQ(bodyMeshText(again), bodyMeshText(body));
        // The default material gives no bending springs; `m`, with bending 300, gives some.
        EXPECT_EQ(body.bendingSprings > 0, material != Material());
    }
}

// Text after the lists that is not a material is not read, as before; a
// material section that is wrong is refused with its line.
TEST(MeshMaterial, FaultsAndOtherTrailingText) {
    struct Case {
        std::string tail, error;
    };
    const Case cases[] = {
        {"", ""},
        {"anything at all 1 2 3", ""},
        {"MATERIAL", ""},
        {"MATERIAL\nbending 100\n", ""},
        {"MATERIAL\nstiffness 1\n", "t.mesh:25: unknown material value 'stiffness'"},
        {"MATERIAL\nsubsteps 2.5\n",
         "t.mesh:25: the material's substeps is 2.5; it must be a whole number from 1 (included) to 1000"},
        {"MATERIAL\ntime-step 0\n",
         "t.mesh:25: the material's time-step is 0; it must be a number from 0 (excluded) to 10"},
        // Positive as written, 0 as a float: springs resting at length 0.
        {"MATERIAL\nrest-length-factor .1e-45\n",
         "t.mesh:25: the material's rest-length-factor is 1e-46, kept as 0; it must be a number from 0 (excluded) to "
         "10"},
        {"MATERIAL\ndrag\n", "t.mesh:26: file ends early: expected the material's drag"},
        {"MATERIAL\ndrag x\n", "t.mesh:25: the material's drag is not a number: 'x'"},
    };
    for (const Case& c : cases) {
        const MeshParse parsed = parseMesh(std::string(tetrahedronText()) + c.tail, "t.mesh");
        EXPECT_EQ(parsed.error, c.error) << c.tail;
        // A body comes back exactly when there is no error message.
        EXPECT_EQ(bool(parsed.body), c.error.empty()) << c.tail;
    }
}

TEST(MeshLoader, DirectoryIsNotAMeshFile) {
    std::unique_ptr<Scene> scene;
    // A directory fails to open just as a missing file does, with the same split between the out
    // and error streams.
    const Console c = loadFile("/tmp", scene);
    EXPECT_EQ(c.out, "Loading mesh file: /tmp");
    EXPECT_EQ(c.err, " opening failed!\n");
}

}  // namespace
