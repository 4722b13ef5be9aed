// Reading a model with Assimp, and the whole import of a model file: read,
// then the stages after reading (model/import/Import.cpp).

#include "model/import/ModelReader.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <sys/stat.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "io/MeshFile.h"
#include "model/import/Import.h"

namespace {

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

std::optional<BodyMesh> importModel(const ImportOptions& o, const std::function<void(const std::string&)>& say,
                                    std::string& problem) {
    TriangleSoup soup;
    if (!readModelFile(o.input, soup, problem)) return std::nullopt;
    return importTriangles(std::move(soup), o, say, problem);
}
