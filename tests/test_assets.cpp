// The shipped bodies and floor image: they are exactly what our generators
// write, and they are sound bodies the programs can show.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "model/MeshGenerator.h"
#include "model/TextureGenerator.h"
#include "tests/TestSupport.h"

namespace {

struct ShippedBody {
    const char* shape;
    const char* file;
    const SceneVariant* variant;
};
const ShippedBody kBodies[] = {{"balloon", "assets/balloon.mesh", &kJellonaVariant},
                               {"cushion", "assets/meshes/mesh6.txt", &kMeshVariant}};

std::string generated(const std::string& shape) {
    for (const ShapeInfo& s : knownShapes()) {
        if (shape != s.name) continue;
        BodyMesh mesh;
        makeShape(shape, s.defaultLevel, mesh);
        return writeMeshText(mesh);
    }
    return {};
}

TEST(Assets, CommittedFilesEqualTheGeneratorsOutput) {
    for (const ShippedBody& b : kBodies)
        EXPECT_TRUE(readFile(std::string(WOBBLE_SOURCE_DIR "/") + b.file) == generated(b.shape))
            << b.file << " differs from `wobble mesh generate " << b.shape << "`";
    EXPECT_TRUE(readFile(WOBBLE_SOURCE_DIR "/assets/rw.ppm") == makeFloorTexture())
        << "assets/rw.ppm differs from `wobble texture`";
}

TEST(Assets, BodiesAreClosedOutwardAndFramed) {
    for (const ShippedBody& b : kBodies) {
        SCOPED_TRACE(b.file);
        auto scene = sceneFromFile(std::string(WOBBLE_SOURCE_DIR "/") + b.file, *b.variant);
        ASSERT_GT(scene->nodeCount(), 56);

        // Closed and consistently oriented: every edge is a spring, used by
        // two triangles that run along it in opposite directions.
        std::map<std::pair<Node*, Node*>, int> directed;
        for (int t = 0; t < scene->triangleCount(); ++t) {
            const Triangle& face = scene->triangles()[t];
            Node* v[3] = {face.nodeA, face.nodeB, face.nodeC};
            for (int k = 0; k < 3; ++k) ++directed[{v[k], v[(k + 1) % 3]}];
        }
        for (const auto& [edge, uses] : directed) {
            EXPECT_EQ(uses, 1);
            EXPECT_EQ(directed.count({edge.second, edge.first}), 1u);
        }
        EXPECT_EQ(static_cast<std::size_t>(scene->springCount()) * 2, directed.size());
        for (int i = 0; i < scene->nodeCount(); ++i) EXPECT_GT(scene->nodes()[i].adjacentCount, 0);

        scene->step();
        EXPECT_GT(scene->volume, 5.0f);  // outward normals sum to a positive volume

        // A flat pinned base, the body centred on the vertical axis and inside
        // the view of the programs' camera (about 3.5 units up and down around
        // height 1.14 at its distance of 9.7).
        int pinned = 0;
        double cx = 0, cz = 0, top = 0, reach = 0;
        for (int i = 0; i < scene->nodeCount(); ++i) {
            const Node& n = scene->nodes()[i];
            if (n.fixed) {
                ++pinned;
                EXPECT_EQ(n.position.y, 0.0f);
            }
            cx += n.position.x / scene->nodeCount();
            cz += n.position.z / scene->nodeCount();
            top = std::max(top, double(n.position.y));
            reach = std::max(reach, std::hypot(double(n.position.x), double(n.position.z)));
        }
        EXPECT_GE(pinned, 8);
        EXPECT_NEAR(cx, 0.0, 0.05);
        EXPECT_NEAR(cz, 0.0, 0.05);
        EXPECT_GT(top, 2.0);
        EXPECT_LT(top, 4.5);
        EXPECT_LT(reach, 3.0);

        // The kick keys address nodes 55 and 12: free and on the camera's side, up high.
        for (int k : {12, 55}) {
            const Node& n = scene->nodes()[k];
            EXPECT_FALSE(n.fixed) << "node " << k;
            EXPECT_GT(n.position.z, 0.3f) << "node " << k;
            EXPECT_GT(n.position.y, 1.0f) << "node " << k;
        }
    }
}

}  // namespace
