/*
 * Parses the mesh text's five sections into MeshBody's flat arrays, then derives one unit normal
 * per node from the faces listed for it. read is the entry point and calls computeNormals last,
 * because normals index both triangles and lists; computeNormals and centre both go through
 * body(), which wraps the arrays as the renderer's counted views without copying the layout.
 */
#include "tests/render/MeshBody.h"

#include <fstream>
#include <glm/geometric.hpp>

namespace {

/// Reads "KEYWORD count" into `count`.
bool section(std::istream& in, const char* keyword, std::size_t& count) {
    std::string word;
    // Fails when either extraction fails or the word read is not `keyword`, so a section out of
    // order stops the parse.
    return static_cast<bool>(in >> word >> count) && word == keyword;
}

/// Reads `count` groups of `width` numbers into `out`, keeping those from column `first` on.
template <class T>
bool readGroups(std::istream& in, std::size_t count, int width, int first, std::vector<T>& out) {
    for (std::size_t i = 0; i < count; ++i)
        for (int c = 0; c < width; ++c) {
            T value;
            if (!(in >> value)) return false;
            // With width 6 and first 3, the triangle line "0 3 1 0 1 2" keeps only 0 1 2; the
            // three edge numbers are read and dropped.
            if (c >= first) out.push_back(value);
        }
    return true;
}

}  // namespace

bool MeshBody::read(const std::string& fileName) {
    std::ifstream in(fileName);
    std::string gas;
    float gasValue = 0.0f;
    std::size_t nodes = 0, springCount = 0, triangleCount = 0, listCount = 0;
    if (!(in >> gas >> gasValue) || gas != "GAS") return false;
    if (!section(in, "NODES", nodes) || !readGroups(in, nodes, 3, 0, positions)) return false;
    if (!section(in, "SPRINGS", springCount) || !readGroups(in, springCount, 2, 0, springs)) return false;
    if (!section(in, "TRIANGLES", triangleCount) || !readGroups(in, triangleCount, 6, 3, triangles)) return false;
    // One list per node is required, since computeNormals writes list n's normal at floats 3n to
    // 3n+2.
    if (!section(in, "LISTS", listCount) || listCount != nodes) return false;
    lists.resize(listCount);
    for (auto& list : lists) {
        std::size_t length = 0;
        // Each list is its length, then that many triangle numbers appended to that node's list.
        if (!(in >> length) || !readGroups(in, length, 1, 0, list)) return false;
    }
    computeNormals();
    return true;
}

void MeshBody::computeNormals() {
    const render::Body b = body();
    std::vector<glm::vec3> faceNormals(b.triangles.count);
    for (std::size_t f = 0; f < faceNormals.size(); ++f) {
        const glm::vec3 a = b.positions.at(triangles[3 * f]), bb = b.positions.at(triangles[3 * f + 1]),
                        c = b.positions.at(triangles[3 * f + 2]);
        faceNormals[f] = glm::normalize(glm::cross(a - bb, c - a));
    }
    // Sized to positions, three floats per node, and zeroed before each node's entry is filled.
    normals.assign(positions.size(), 0.0f);
    for (std::size_t n = 0; n < lists.size(); ++n) {
        glm::vec3 sum(0.0f);
        for (std::uint32_t f : lists[n]) sum += faceNormals[f];
        const glm::vec3 unit = glm::normalize(sum);
        for (int k = 0; k < 3; ++k) normals[3 * n + k] = unit[k];
    }
}

render::Body MeshBody::body() const {
    render::Body b;
    b.positions = {positions.data(), nodeCount()};
    // Counted from normals, not nodes, so before computeNormals has run the view holds no normals.
    b.normals = {normals.data(), normals.size() / 3};
    b.triangles = {triangles.data(), triangles.size() / 3};
    b.springs = {springs.data(), springs.size() / 2};
    return b;
}

glm::vec3 MeshBody::centre() const {
    glm::vec3 sum(0.0f);
    const render::Body b = body();
    for (std::size_t i = 0; i < b.positions.count; ++i) sum += b.positions.at(i);
    return sum / static_cast<float>(b.positions.count);
}
