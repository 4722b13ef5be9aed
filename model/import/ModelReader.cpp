// Reading a model with Assimp, and welding its corners.

#include "model/import/ModelReader.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <sys/stat.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cerrno>
#include <cstring>
#include <map>
#include <numeric>
#include <sstream>
#include <unordered_map>

#include "io/MeshFile.h"

namespace {

/// The cell size of welding with a tolerance of 0: points must be equal.
constexpr double kSmallestWeldCell = 1e-12;

/// When `text` is a body in the programs' own format, why it is no model to
/// import; otherwise empty. (Assimp would take a .mesh file for Ogre's format.)
std::string ownFormatProblem(const std::string& fileName, const std::string& text) {
    std::istringstream words(text);
    std::string first;
    words >> first;
    if (first != "GAS") return "";
    const MeshParse mesh = parseMesh(text, fileName);
    if (mesh.body)
        return fileName + " is a Wobbleton mesh file already: the programs load it as it is (wobble run --mesh " +
               fileName + "; wobble mesh check " + fileName + " shows its figures)";
    return fileName + " looks like a Wobbleton mesh file, but it does not load: " + mesh.error;
}

/// Plain OFF text as OBJ text. Assimp's OFF reader drops every polygon of
/// more than nine corners (the caps of a cylinder that OpenSCAD writes), so
/// those files go to its OBJ reader, which triangulates polygons of any
/// size. False when the text is not plain OFF.
bool offAsObj(const std::string& text, std::string& obj) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t\r") != std::string::npos) lines.push_back(line);
    }
    if (lines.empty() || lines[0].compare(0, 3, "OFF") != 0) return false;
    std::istringstream header(lines[0].substr(3));
    std::size_t next = 1, points = 0, faces = 0;
    if (!(header >> points >> faces)) {
        if (lines.size() < 2 || !(std::istringstream(lines[1]) >> points >> faces)) return false;
        next = 2;
    }
    if (lines.size() < next + points + faces) return false;
    std::ostringstream out;
    for (std::size_t i = 0; i < points; ++i) out << "v " << lines[next + i] << "\n";
    for (std::size_t i = 0; i < faces; ++i) {
        std::istringstream face(lines[next + points + i]);
        std::size_t corners = 0, corner = 0;
        face >> corners;
        out << "f";
        for (std::size_t c = 0; c < corners && face >> corner; ++c) out << " " << corner + 1;
        out << "\n";
    }
    obj = out.str();
    return true;
}

/// The triangles of every mesh of the scene, in place.
void collectTriangles(const aiScene& scene, TriangleSoup& soup) {
    soup = TriangleSoup();
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh* mesh = scene.mMeshes[m];
        const int base = static_cast<int>(soup.points.size());
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const aiVector3D& p = mesh->mVertices[v];
            soup.points.push_back({p.x, p.y, p.z});
        }
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices != 3) continue;
            soup.faces.push_back({base + static_cast<int>(face.mIndices[0]), base + static_cast<int>(face.mIndices[1]),
                                  base + static_cast<int>(face.mIndices[2])});
        }
    }
}

bool checkTriangles(const std::string& fileName, const TriangleSoup& soup, std::string& error) {
    for (const P3& p : soup.points)
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            error = fileName + " has a point that is not a finite number";
            return false;
        }
    if (soup.faces.empty()) {
        error = fileName + " has no triangles (a body needs a closed surface)";
        return false;
    }
    return true;
}

}  // namespace

bool readModelFile(const std::string& fileName, TriangleSoup& soup, std::string& error) {
    struct stat info {};
    const bool found = stat(fileName.c_str(), &info) == 0;
    const std::string why = !found ? std::strerror(errno) : S_ISDIR(info.st_mode) ? "it is a folder" : "not a file";
    if (!found || !S_ISREG(info.st_mode)) {
        error = "cannot open " + fileName + ": " + why;
        return false;
    }
    const MeshFileText file = readMeshFile(fileName);
    if (file.status != MeshFileText::Status::Ok) {
        error = "cannot read " + file.error;
        return false;
    }
    error = ownFormatProblem(fileName, file.text);
    if (!error.empty()) return false;
    Assimp::Importer importer;
    // Only surfaces make a body: points and lines are dropped.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const unsigned steps = aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_PreTransformVertices;
    std::string obj;
    const aiScene* scene = offAsObj(file.text, obj) ? importer.ReadFileFromMemory(obj.data(), obj.size(), steps, "obj")
                                                    : importer.ReadFile(fileName, steps);
    if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
        error = "cannot read " + fileName + " as a model: " + importer.GetErrorString();
        return false;
    }
    collectTriangles(*scene, soup);
    return checkTriangles(fileName, soup, error);
}

namespace {

/// Joins every point to the first earlier point within `tolerance`; returns
/// each point's new number. Points are sorted into cells of the
/// tolerance's size, so only a cell and its neighbours are searched.
std::vector<int> joinClosePoints(TriangleSoup& soup, double tolerance, WeldResult& result) {
    const double cell = tolerance > 0 ? tolerance : kSmallestWeldCell;
    auto cellOf = [&](const P3& p) {
        return std::array<long long, 3>{static_cast<long long>(std::floor(p[0] / cell)),
                                        static_cast<long long>(std::floor(p[1] / cell)),
                                        static_cast<long long>(std::floor(p[2] / cell))};
    };
    auto cellKey = [](const std::array<long long, 3>& c) {
        std::uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (long long v : c) h = (h ^ static_cast<std::uint64_t>(v)) * 1099511628211ull;
        return h;
    };
    std::unordered_map<std::uint64_t, std::vector<int>> cells;
    cells.reserve(soup.points.size());
    std::vector<int> target(soup.points.size());
    std::vector<P3> kept;
    for (std::size_t i = 0; i < soup.points.size(); ++i) {
        const P3& p = soup.points[i];
        const auto c = cellOf(p);
        int found = -1;
        for (int dx = -1; dx <= 1 && found < 0; ++dx)
            for (int dy = -1; dy <= 1 && found < 0; ++dy)
                for (int dz = -1; dz <= 1 && found < 0; ++dz) {
                    const auto it = cells.find(cellKey({c[0] + dx, c[1] + dy, c[2] + dz}));
                    if (it == cells.end()) continue;
                    for (int k : it->second)
                        if (norm(sub(kept[k], p)) <= tolerance) {
                            found = k;
                            break;
                        }
                }
        if (found >= 0) ++result.mergedPoints;
        target[i] = found >= 0 ? found : static_cast<int>(kept.size());
        if (found < 0) {
            cells[cellKey(c)].push_back(target[i]);
            kept.push_back(p);
        }
    }
    soup.points.swap(kept);
    return target;
}

/// Renumbers the corners and drops triangles that lost a corner or are
/// listed again, in any rotation of their corners.
void dropBrokenFaces(TriangleSoup& soup, const std::vector<int>& target, WeldResult& result) {
    std::map<std::array<int, 3>, int> seen;
    std::vector<bool> keep(soup.faces.size(), true);
    for (std::size_t f = 0; f < soup.faces.size(); ++f) {
        auto& face = soup.faces[f];
        for (int& c : face) c = target[c];
        if (face[0] == face[1] || face[1] == face[2] || face[2] == face[0]) {
            keep[f] = false;
            ++result.droppedDegenerate;
            continue;
        }
        std::array<int, 3> rotated = face;
        std::rotate(rotated.begin(), std::min_element(rotated.begin(), rotated.end()), rotated.end());
        if (!seen.emplace(rotated, static_cast<int>(f)).second) {
            keep[f] = false;
            ++result.droppedDuplicates;
        }
    }
    keepFaces(soup, keep);
}

/// One order for the same surface however the file lists it: points by
/// their coordinates, each face starting at its smallest corner (which
/// keeps its orientation), faces in the order of their corners. Model
/// writers list triangles in varying order, and every later stage must give
/// the same body for the same model.
void sortSurface(TriangleSoup& soup) {
    std::vector<int> byPlace(soup.points.size());
    std::iota(byPlace.begin(), byPlace.end(), 0);
    std::sort(byPlace.begin(), byPlace.end(), [&](int a, int b) { return soup.points[a] < soup.points[b]; });
    std::vector<int> placeOf(soup.points.size());
    std::vector<P3> sorted(soup.points.size());
    for (std::size_t i = 0; i < byPlace.size(); ++i) {
        placeOf[byPlace[i]] = static_cast<int>(i);
        sorted[i] = soup.points[byPlace[i]];
    }
    soup.points.swap(sorted);
    for (auto& face : soup.faces) {
        for (int& c : face) c = placeOf[c];
        std::rotate(face.begin(), std::min_element(face.begin(), face.end()), face.end());
    }
    std::sort(soup.faces.begin(), soup.faces.end());
}

}  // namespace

WeldResult weldPoints(TriangleSoup& soup, double tolerance) {
    WeldResult result;
    const std::vector<int> target = joinClosePoints(soup, tolerance, result);
    dropBrokenFaces(soup, target, result);
    sortSurface(soup);
    return result;
}

WeldResult weldModel(TriangleSoup& soup) {
    return weldPoints(soup, kWeldShareOfSize * boundsOf(soup.points).diagonal());
}
