#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "io/MeshFile.h"
#include "sim/Scene.h"

/// A file in a private temporary directory, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string& contents, const std::string& name = "body.mesh") {
        char dir[] = "/tmp/wobble-test-XXXXXX";
        dir_ = mkdtemp(dir);
        path_ = dir_ + "/" + name;
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TempFile() {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string dir_, path_;
};

/// The whole of file `path` ("" when it cannot be read).
inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// What a piece of code wrote to standard output and standard error.
struct Console {
    std::string out, err;
};

template <class F>
Console captureConsole(F&& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    Console c;
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    return c;
}

/// The body of mesh text that must parse.
inline Body bodyFromText(const std::string& text) {
    MeshParse mesh = parseMesh(text, "test.mesh");
    EXPECT_TRUE(mesh.body) << mesh.error;
    return mesh.body ? std::move(*mesh.body) : Body();
}

/// A scene built from mesh text that must parse.
inline std::unique_ptr<Scene> sceneFromText(const std::string& text, const SceneVariant& v = kJellonaVariant) {
    return std::make_unique<Scene>(v, bodyFromText(text));
}

/// A scene of a mesh file that must load.
inline std::unique_ptr<Scene> sceneFromFile(const std::string& path, const SceneVariant& v = kJellonaVariant) {
    MeshParse mesh = loadMeshFile(path);
    EXPECT_TRUE(mesh.body) << mesh.error;
    return std::make_unique<Scene>(v, mesh.body ? std::move(*mesh.body) : Body());
}

/// A scene with no body at all.
inline std::unique_ptr<Scene> emptyScene(const SceneVariant& v = kJellonaVariant) { return std::make_unique<Scene>(v); }

/// The closed tetrahedron used as the example of the mesh format.
inline const char* tetrahedronText() {
    return "GAS 1.0\n"
           "NODES 4\n"
           "0 2 0\n1 1 0\n-0.5 1 0.866\n-0.5 1 -0.866\n"
           "SPRINGS 6\n0 1\n0 2\n0 3\n1 2\n2 3\n3 1\n"
           "TRIANGLES 4\n0 3 1 0 1 2\n1 4 2 0 2 3\n2 5 0 0 3 1\n5 4 3 1 3 2\n"
           "LISTS 4\n3 0 1 2\n3 0 2 3\n3 0 1 3\n3 1 2 3\n";
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
