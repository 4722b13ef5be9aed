// The Python module wobbleton: bodies, scenes, their arrays and pictures.
// Only the translation between Python and the project's parts lives here:
// the bodies come from python/Bodies.h, the scene's actions from
// python/Session.h, the pictures from python/Picture.h.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "io/MeshParser.h"
#include "io/StateFile.h"
#include "model/OutputFiles.h"
#include "playground/Keys.h"
#include "playground/Settings.h"
#include "python/Bodies.h"
#include "python/Errors.h"
#include "python/Picture.h"
#include "python/Session.h"

namespace py = pybind11;
using namespace wobbleton;

namespace {

/// A step call gives Python a chance to see Ctrl-C (and other threads a
/// turn at the scene) after this many steps.
constexpr long long kStepsBetweenChecks = 256;
/// The sizes a picture may have, in pixels.
constexpr int kSmallestPicture = 16, kLargestPicture = 4096;

/// The scene's lock, taken without keeping other Python threads waiting:
/// while another thread steps the scene, this one waits without the GIL.
std::unique_lock<std::mutex> lockScene(Session& s) {
    std::unique_lock<std::mutex> lock(s.mutex(), std::try_to_lock);
    if (!lock.owns_lock()) {
        py::gil_scoped_release free;
        lock.lock();
    }
    return lock;
}

/// A NumPy array that Python may read but not write: a copy of the
/// scene's numbers at the moment it was asked for, which outlives the scene.
template <class T>
py::array_t<T> readOnly(py::array_t<T> array) {
    array.attr("setflags")(py::arg("write") = false);
    return array;
}

/// (N, 3) float32 of a field of every node.
py::array_t<float> nodeField(const World& world, Vec3 Node::*field) {
    const auto nodes = world.nodes();
    py::array_t<float> out({static_cast<py::ssize_t>(nodes.size()), py::ssize_t(3)});
    auto o = out.mutable_unchecked<2>();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Vec3& v = nodes[i].*field;
        o(i, 0) = v.x;
        o(i, 1) = v.y;
        o(i, 2) = v.z;
    }
    return readOnly(out);
}

/// (N, 3) float32 of points.
py::array_t<float> pointsArray(const std::vector<Vec3>& points) {
    py::array_t<float> out({static_cast<py::ssize_t>(points.size()), py::ssize_t(3)});
    auto o = out.mutable_unchecked<2>();
    for (std::size_t i = 0; i < points.size(); ++i) {
        o(i, 0) = points[i].x;
        o(i, 1) = points[i].y;
        o(i, 2) = points[i].z;
    }
    return readOnly(out);
}

/// (T, 3) int32 of a body's faces, their corners counter-clockwise seen
/// from outside (as from_arrays takes them; the mesh file keeps them the
/// other way round).
py::array_t<std::int32_t> facesArray(const Body& body) {
    py::array_t<std::int32_t> out({static_cast<py::ssize_t>(body.faces.size()), py::ssize_t(3)});
    auto o = out.mutable_unchecked<2>();
    for (std::size_t t = 0; t < body.faces.size(); ++t) {
        o(t, 0) = body.faces[t].a;
        o(t, 1) = body.faces[t].c;
        o(t, 2) = body.faces[t].b;
    }
    return readOnly(out);
}

py::array_t<bool> pinnedArray(const Body& body) {
    py::array_t<bool> out(static_cast<py::ssize_t>(body.pinned.size()));
    auto o = out.mutable_unchecked<1>();
    for (std::size_t i = 0; i < body.pinned.size(); ++i) o(i) = body.pinned[i] != 0;
    return readOnly(out);
}

py::dict materialDict(const Material& material) {
    py::dict d;
    for (const auto& [name, value] : materialValues(material)) d[py::str(name)] = value;
    return d;
}

/// A material from None (`start`), a text as --material reads it, or a dict
/// of values by name on top of `start`.
Material materialOf(const py::object& given, Material start) {
    if (given.is_none()) return start;
    if (py::isinstance<py::str>(given)) return materialFromText(given.cast<std::string>(), start);
    if (py::isinstance<py::dict>(given)) {
        for (const auto& [name, value] : given.cast<py::dict>()) {
            if (!py::isinstance<py::str>(name)) throw InputError("material: the names of its values are text");
            const std::string key = name.cast<std::string>();
            if (!PyNumber_Check(value.ptr())) throw InputError("material: the value of " + key + " is not a number");
            setMaterial(start, key, value.cast<double>());
        }
        return start;
    }
    throw InputError("material: expected a text such as 'shape,bending=300' or a dict of values by name");
}

std::string shapeText(const py::array& a) {
    std::string text = "(";
    for (py::ssize_t k = 0; k < a.ndim(); ++k) text += (k ? ", " : "") + std::to_string(a.shape(k));
    return text + (a.ndim() == 1 ? ",)" : ")");
}

/// `given` as an (N, 3) array of `kinds` (NumPy's kind letters); InputError
/// naming `what` otherwise.
py::array rowsOfThree(const py::object& given, const char* what, const std::string& kinds, const char* expected) {
    py::array a = py::module_::import("numpy").attr("asarray")(given);
    if (a.ndim() != 2 || a.shape(1) != 3)
        throw InputError(std::string(what) + ": expected an array of shape (N, 3), got shape " + shapeText(a));
    const char kind = a.dtype().kind();
    if (kinds.find(kind) == std::string::npos)
        throw InputError(std::string(what) + ": expected " + expected + ", got dtype " +
                         py::str(a.dtype()).cast<std::string>());
    return a;
}

/// Three finite numbers (x, y, z).
Vec3 pointOf(const py::object& given, const char* what) {
    py::array a = py::module_::import("numpy").attr("asarray")(given);
    const char kind = a.dtype().kind();
    if (a.ndim() != 1 || a.shape(0) != 3 || (kind != 'f' && kind != 'i' && kind != 'u'))
        throw InputError(std::string(what) + ": expected three numbers (x, y, z)");
    const auto read = py::array_t<double, py::array::forcecast>::ensure(a);
    const auto p = read.unchecked<1>();
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(p(k))) throw InputError(std::string(what) + ": expected finite numbers");
    return Vec3(static_cast<float>(p(0)), static_cast<float>(p(1)), static_cast<float>(p(2)));
}

/// The Python side of a body: shared by every scene made of it, never changed.
/// A file name as Python gives it: str, bytes or any os.PathLike such as
/// pathlib.Path. A NUL, which no file name can hold, is a ValueError rather
/// than a name cut short.
std::string pathArgument(const py::object& given) {
    py::object path;
    try {
        path = py::module_::import("os").attr("fspath")(given);
    } catch (py::error_already_set&) {
        throw py::type_error("path: expected str, bytes or os.PathLike, got " +
                             std::string(py::str(py::type::of(given).attr("__name__"))));
    }
    const std::string text =
        py::isinstance<py::bytes>(path) ? std::string(path.cast<py::bytes>()) : path.cast<std::string>();
    if (text.find('\0') != std::string::npos) throw InputError("path: a file name cannot hold a NUL character");
    return text;
}

/// The most threads a step may take, as on wobble's command line.
constexpr int kMostThreads = 256;

struct PyBody {
    MadeBody made;
    const Body& body() const { return *made.body; }
    std::string meshText() const { return made.text.empty() ? bodyMeshText(body()) : made.text; }
};

}  // namespace

namespace pybind11::detail {

/// An object of a bound class made with `__new__` alone has no value:
/// pybind11 would hand its methods memory that holds no object. Such a
/// self or argument is a TypeError instead.
template <class T>
class MadeValueCaster : public type_caster_base<T> {
public:
    bool load(handle src, bool convert) {
        if (src && isinstance<T>(src)) {
            auto* inst = reinterpret_cast<instance*>(src.ptr());
            if (!inst->get_value_and_holder(get_type_info(typeid(T))).holder_constructed())
                throw type_error(std::string(str(type::handle_of(src).attr("__name__"))) +
                                 " object made with __new__ alone: make it with its constructor or a from_ method");
        }
        return type_caster_base<T>::load(src, convert);
    }
};

template <>
class type_caster<PyBody> : public MadeValueCaster<PyBody> {};
template <>
class type_caster<wobbleton::Session> : public MadeValueCaster<wobbleton::Session> {};

}  // namespace pybind11::detail

namespace {

PyBody arraysBody(const py::object& nodesGiven, const py::object& trianglesGiven, const py::object& material,
                  double gas) {
    const py::array nodesArray = rowsOfThree(nodesGiven, "nodes", "fiu", "numbers (float or int)");
    const py::array facesGiven = rowsOfThree(trianglesGiven, "triangles", "iu", "node numbers (int)");
    // The converted arrays stay alive while they are read.
    const auto nodesRead = py::array_t<double, py::array::forcecast>::ensure(nodesArray);
    const auto facesRead = py::array_t<long long, py::array::forcecast>::ensure(facesGiven);
    const auto n = nodesRead.unchecked<2>();
    const auto f = facesRead.unchecked<2>();
    std::vector<std::array<double, 3>> nodes(static_cast<std::size_t>(n.shape(0)));
    for (py::ssize_t i = 0; i < n.shape(0); ++i) nodes[i] = {n(i, 0), n(i, 1), n(i, 2)};
    std::vector<std::array<long long, 3>> faces(static_cast<std::size_t>(f.shape(0)));
    for (py::ssize_t i = 0; i < f.shape(0); ++i) faces[i] = {f(i, 0), f(i, 1), f(i, 2)};
    const Material m = materialOf(material, Material());
    return PyBody{wobbleton::bodyFromArrays(nodes, faces, m, gas)};
}

PyBody importedBody(const py::object& path, const py::object& detail, const py::object& material,
                    std::optional<std::string> up, std::optional<double> height, std::optional<double> edge,
                    std::optional<double> gas, bool largestPiece) {
    ImportRequest r;
    r.input = pathArgument(path);
    if (!detail.is_none()) r.detail = py::str(detail).cast<std::string>();
    r.material = materialOf(material, shapeMaterial());
    r.up = std::move(up);
    r.height = height;
    r.edge = edge;
    r.gas = gas;
    r.largestPiece = largestPiece;
    // The gas search simulates the body for a while: other threads run meanwhile.
    py::gil_scoped_release free;
    return PyBody{importBody(r)};
}

std::unique_ptr<Session> sceneOf(const PyBody& body, const std::string& variant) {
    return std::make_unique<Session>(variantNamed(variant), body.body());
}

void step(Session& s, long long count, std::optional<int> threads) {
    if (count < 0) throw InputError("n: expected 0 or more steps, got " + std::to_string(count));
    if (threads && (*threads < 1 || *threads > kMostThreads))
        throw InputError("threads: expected 1 to " + std::to_string(kMostThreads) + ", got " +
                         std::to_string(*threads));
    {
        auto lock = lockScene(s);
        s.setThreads(threads ? *threads : 0);
    }
    while (count > 0) {
        const long long now = std::min(count, kStepsBetweenChecks);
        {
            py::gil_scoped_release free;
            std::lock_guard<std::mutex> lock(s.mutex());
            s.step(now);
        }
        count -= now;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
}

py::array_t<std::uint8_t> picture(Session& s, int width, int height) {
    for (int size : {width, height})
        if (size < kSmallestPicture || size > kLargestPicture)
            throw InputError("render: expected a width and height from 16 to 4096 pixels, got " +
                             std::to_string(width) + " x " + std::to_string(height));
    std::vector<unsigned char> pixels;
    {
        auto lock = lockScene(s);
        const render::Frame& frame = s.frame();
        py::gil_scoped_release free;
        pixels = drawPicture(frame, width, height);
    }
    py::array_t<std::uint8_t> out({py::ssize_t(height), py::ssize_t(width), py::ssize_t(3)});
    std::copy(pixels.begin(), pixels.end(), out.mutable_data());
    return out;
}

py::array_t<float> balls(const World& world) {
    std::vector<std::array<float, 4>> rows;
    if (world.variant().ballKind == BallKind::Heavy) {
        const Vec3& p = world.heavyBall().position;
        rows.push_back({p.x, p.y, p.z, world.ballRadius()});
    } else {
        for (const Ball& b : world.balls())
            rows.push_back({b.position.x, b.position.y, b.position.z, world.tuning().ballRadius});
    }
    py::array_t<float> out({static_cast<py::ssize_t>(rows.size()), py::ssize_t(4)});
    auto o = out.mutable_unchecked<2>();
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (int k = 0; k < 4; ++k) o(i, k) = rows[i][k];
    return readOnly(out);
}

/// A read-only property of the scene, read under its lock.
template <class Read>
auto locked(Read read) {
    return [read](Session& s) {
        auto lock = lockScene(s);
        return read(s);
    };
}

}  // namespace

PYBIND11_MODULE(wobbleton, m) {
    m.doc() = R"(Wobbleton, the soft-body simulator, from Python.

A Body is what a mesh file describes; a Scene runs one, as `wobble run` and the
playground do: scene.step(n), scene.key("g"), scene.set("gas", 12), its state as
NumPy arrays, its `wobble run --state` text and offscreen pictures. Bad input
raises ValueError, a file that cannot be read OSError, with the message the
command-line tool gives. See docs/python.md.)";

    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const FileError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        } catch (const NonFiniteError& e) {
            PyErr_SetString(PyExc_FloatingPointError, e.what());
        }
    });

    py::class_<PyBody>(m, "Body", R"(A body: nodes, springs, triangles, their material and the gas inside.
Made once, never changed by running it; a Scene runs a copy.)")
        .def_static(
            "from_mesh", [](const py::object& path) { return PyBody{bodyFromFile(pathArgument(path))}; },
            py::arg("path"),
            R"(The body of a mesh file, as the programs load it.
OSError when the file cannot be read, ValueError ("file.mesh:5: what") when it is no body.)")
        .def_static("from_arrays", &arraysBody, py::arg("nodes"), py::arg("triangles"),
                    py::arg("material") = py::none(), py::arg("gas") = 1.0,
                    R"(The body of a closed surface: nodes (N, 3) and triangles (T, 3) of node numbers whose
corners run counter-clockwise seen from outside. Springs along the triangles' edges, as the
generator makes them: the body is that of the mesh file `wobble` writes for these arrays
(positions to 6 decimals, nodes numbered again in the generator's spatial order: see
node_numbers). material: None (the shipped bodies'), a text as --material reads it
('shape,bending=300') or a dict of values by name; gas: the amount of gas inside.
ValueError for a wrong shape or dtype, a number that is not finite, a surface that is not
closed, not manifold or faces inwards.)")
        .def_static(
            "shape",
            [](const std::string& name, std::optional<int> level, double size, std::optional<double> gas) {
                return PyBody{bodyOfShape(name, level, size, gas)};
            },
            py::arg("name") = "balloon", py::arg("level") = py::none(), py::arg("size") = 1.0,
            py::arg("gas") = py::none(),
            R"(A shape of the generator, the body `wobble mesh generate NAME` writes: "balloon"
(jellona's, 162 nodes) or "cushion" (jellona_mesh's); level: how fine (None: the shape's
own); size: every length times this; gas: None for the shape's own (8).)")
        .def_property_readonly(
            "name", [](const PyBody& b) { return b.made.name; }, "The file, shape or 'arrays' it was made from.")
        .def_property_readonly(
            "node_count", [](const PyBody& b) { return b.body().nodeCount(); }, "Nodes.")
        .def_property_readonly(
            "spring_count", [](const PyBody& b) { return b.body().springCount(); },
            "Springs: the edges, then the bending springs of the material.")
        .def_property_readonly(
            "bending_springs", [](const PyBody& b) { return b.body().bendingSprings; },
            "The bending springs the material adds across the edges.")
        .def_property_readonly(
            "triangle_count", [](const PyBody& b) { return b.body().faceCount(); }, "Triangles.")
        .def_property_readonly(
            "gas", [](const PyBody& b) { return b.body().gas; }, "The amount of gas inside.")
        .def_property_readonly(
            "volume", [](const PyBody& b) { return b.body().builtVolume(); }, "The enclosed volume as built.")
        .def_property_readonly(
            "material", [](const PyBody& b) { return materialDict(b.body().material); },
            "The material's values by name (as in the mesh file's material section).")
        .def_property_readonly(
            "positions", [](const PyBody& b) { return pointsArray(b.body().positions); },
            "Start positions, float32 (N, 3); pinned nodes at height 0.")
        .def_property_readonly(
            "pinned", [](const PyBody& b) { return pinnedArray(b.body()); }, "Nodes that never move, bool (N,).")
        .def_property_readonly(
            "masses",
            [](const PyBody& b) {
                py::array_t<float> out(static_cast<py::ssize_t>(b.body().masses.size()));
                std::copy(b.body().masses.begin(), b.body().masses.end(), out.mutable_data());
                return readOnly(out);
            },
            "Node masses, float32 (N,).")
        .def_property_readonly(
            "triangles", [](const PyBody& b) { return facesArray(b.body()); },
            "Triangles, int32 (T, 3), corners counter-clockwise seen from outside.")
        .def_property_readonly(
            "springs",
            [](const PyBody& b) {
                const auto& springs = b.body().springs;
                py::array_t<std::int32_t> out({static_cast<py::ssize_t>(springs.size()), py::ssize_t(2)});
                auto o = out.mutable_unchecked<2>();
                for (std::size_t i = 0; i < springs.size(); ++i) {
                    o(i, 0) = springs[i].a;
                    o(i, 1) = springs[i].b;
                }
                return readOnly(out);
            },
            "The two nodes of each spring, int32 (S, 2).")
        .def_property_readonly(
            "node_numbers",
            [](const PyBody& b) {
                const std::vector<int>& numbers = b.made.nodeNumbers;
                py::array_t<std::int32_t> out(static_cast<py::ssize_t>(numbers.size()));
                std::copy(numbers.begin(), numbers.end(), out.mutable_data());
                return readOnly(out);
            },
            R"(The body's number of each node given to from_arrays (or of the shape's or import's
nodes), int32; empty for a body from a mesh file, which keeps the file's numbers.)")
        .def_property_readonly(
            "report", [](const PyBody& b) { return b.made.report; }, "What import_model did, line by line.")
        .def(
            "mesh_text", [](const PyBody& b) { return b.meshText(); },
            R"(The body's mesh file text: the file's as read, what `wobble` writes for the arrays, shape or
import, else the body as built (with its material section when not the default).)")
        .def(
            "save",
            [](const PyBody& b, const py::object& path) {
                std::string error;
                if (!writeFileAtomically(pathArgument(path), b.meshText(), error)) throw FileError(error);
            },
            py::arg("path"), "Writes the body's mesh file (OSError when it cannot be written).")
        .def("__repr__", [](const PyBody& b) {
            return "<wobbleton.Body " + b.made.name + ": " + std::to_string(b.body().nodeCount()) + " nodes, " +
                   std::to_string(b.body().faceCount()) + " triangles>";
        });

    m.def("import_model", &importedBody, py::arg("path"), py::arg("detail") = py::none(),
          py::arg("material") = py::none(), py::arg("up") = py::none(), py::arg("height") = py::none(),
          py::arg("edge") = py::none(), py::arg("gas") = py::none(), py::arg("largest_piece") = false,
          R"(A model of another program (OBJ, STL, PLY, OFF, ...) made a body as `wobble mesh import`
makes it: welded, checked, upright on a flat pinned base, remeshed, its gas found by simulating.
detail: a node count (20 or more, default 1800) or a spring length (below 20); edge: a spring
length, 0 keeps the model's triangles; material: as --material (default 'shape') or a dict of
overrides; up: the model's up axis; height: model units (default 3); gas: test this value
instead of searching. The body's report holds the import's lines. OSError when the file cannot
be read, ValueError ("MODEL: what is wrong") when it cannot be made a body.)");

    py::class_<Session>(m, "Scene", R"(A body running in one of the programs' scenes ("jellona": falling balls,
"mesh": the heavy ball), driven as `wobble run` replays an events file.)")
        .def(py::init(&sceneOf), py::arg("body"), py::arg("variant") = "jellona")
        .def_static(
            "from_mesh",
            [](const py::object& path, const std::string& variant) {
                return std::make_unique<Session>(variantNamed(variant), *bodyFromFile(pathArgument(path)).body);
            },
            py::arg("path"), py::arg("variant") = "jellona", "A scene of the body of a mesh file.")
        .def("step", &step, py::arg("n") = 1, py::arg("threads") = py::none(),
             R"(n steps (0.05 model time units each), without the GIL. threads: None steps as `wobble run`
does (the machine's threads for large bodies), or this many; any count gives the same bits.
FloatingPointError when the body's numbers are no longer finite (the step that lost them counts).)")
        .def(
            "key",
            [](Session& s, const std::string& key) {
                auto lock = lockScene(s);
                s.key(key);
            },
            py::arg("key"),
            R"(A key of the playground's table: a (inflate / deflate), g (drop a ball), e and r (kicks),
t m n s (what render shows), the camera's i k j l h u c, backspace (reset), . (one step).)")
        .def(
            "set",
            [](Session& s, const std::string& name, double value) {
                auto lock = lockScene(s);
                s.set(name, value);
            },
            py::arg("name"), py::arg("value"), "Changes a setting (either spelling): gas, stiffness-scale, drag, ...")
        .def(
            "get",
            [](Session& s, const std::string& name) {
                auto lock = lockScene(s);
                return s.get(name);
            },
            py::arg("name"), "A setting's value now.")
        .def(
            "grab",
            [](Session& s, int node, const py::object& target) {
                const Vec3 at = pointOf(target, "target");
                auto lock = lockScene(s);
                s.grab(node, at);
            },
            py::arg("node"), py::arg("target"),
            "Holds a node: the playground's grab spring pulls it towards target (x, y, z) before every step.")
        .def(
            "release",
            [](Session& s) {
                auto lock = lockScene(s);
                s.release();
            },
            "Lets the held node go.")
        .def(
            "reset",
            [](Session& s) {
                auto lock = lockScene(s);
                s.reset();
            },
            "Back to the start: the body as built, the start settings, no grab, steps 0.")
        .def(
            "drop_ball",
            [](Session& s, const py::object& at) {
                if (at.is_none()) {
                    auto lock = lockScene(s);
                    return s.dropBall();
                }
                const Vec3 where = pointOf(at, "at");
                auto lock = lockScene(s);
                s.dropBallAt(where);
            },
            py::arg("at") = py::none(),
            "A ball as the g key drops it, or at (x, y, z); in the mesh scene the heavy ball is put there.")
        .def(
            "set_material",
            [](Session& s, const std::string& name, double value) {
                auto lock = lockScene(s);
                s.setMaterial(name, value);
            },
            py::arg("name"), py::arg("value"),
            "Builds the body again with a material value changed, from its start; other settings stay.")
        .def("state_text", locked([](Session& s) { return stateText(s.world()); }),
             "The state as `wobble run --state` writes it, byte for byte.")
        .def("render", &picture, py::arg("width") = 640, py::arg("height") = 480,
             "A picture of the scene, uint8 (height, width, 3), drawn offscreen (no display needed).")
        .def_property_readonly("positions", locked([](Session& s) { return nodeField(s.world(), &Node::position); }),
                               "Node positions, float32 (N, 3), a read-only copy.")
        .def_property_readonly("velocities", locked([](Session& s) { return nodeField(s.world(), &Node::velocity); }),
                               "Node velocities, float32 (N, 3), a read-only copy.")
        .def_property_readonly("forces", locked([](Session& s) { return nodeField(s.world(), &Node::force); }),
                               "The forces of the last step on each node, float32 (N, 3), a read-only copy.")
        .def_property_readonly("pinned", locked([](Session& s) { return pinnedArray(s.world().body()); }),
                               "Nodes that never move, bool (N,).")
        .def_property_readonly("triangles", locked([](Session& s) { return facesArray(s.world().body()); }),
                               "Triangles, int32 (T, 3), corners counter-clockwise seen from outside.")
        .def_property_readonly("balls", locked([](Session& s) { return balls(s.world()); }),
                               "Balls, float32 (B, 4): x y z radius; in the mesh scene the heavy ball.")
        .def_property_readonly("volume", locked([](Session& s) { return s.world().volume; }),
                               "The enclosed volume (of the last step).")
        .def_property_readonly("pressure", locked([](Session& s) { return s.world().insidePressure(); }),
                               "The gas pressure inside the body.")
        .def_property_readonly("inflate_factor", locked([](Session& s) { return s.world().pressure; }),
                               "The inflate ramp's factor (the 'pressure' of `wobble run --state` and --trace).")
        .def_property_readonly("inflating", locked([](Session& s) { return s.world().inflating; }),
                               "Which way the inflate ramp moves (the a key turns it).")
        .def_property_readonly("kinetic_energy", locked([](Session& s) { return s.world().kineticEnergy(); }),
                               "The kinetic energy of the body's nodes (not the balls').")
        .def_property_readonly("steps", locked([](Session& s) { return s.steps(); }),
                               "Steps done since the scene was made or reset.")
        .def_property_readonly("node_count", locked([](Session& s) { return s.world().nodeCount(); }), "Nodes.")
        .def_property_readonly("held", locked([](Session& s) -> std::optional<int> {
                                   if (s.hold().node < 0) return std::nullopt;
                                   return s.hold().node;
                               }),
                               "The node the grab spring holds, or None.")
        .def_property_readonly("material", locked([](Session& s) { return materialDict(s.world().body().material); }),
                               "The body's material values by name.")
        .def_property_readonly("body", locked([](Session& s) {
                                   MadeBody made;
                                   made.body = std::make_shared<const Body>(s.world().body());
                                   made.name = "scene";
                                   return PyBody{made};
                               }),
                               "The body the scene runs (as built, with its material now).")
        .def_property(
            "variant", locked([](Session& s) { return std::string(s.world().variant().name); }),
            [](Session& s, const std::string& name) {
                const SceneVariant& variant = variantNamed(name);
                auto lock = lockScene(s);
                s.setVariant(variant);
            },
            "'jellona' or 'mesh'; setting it starts the same body in the other scene.")
        .def("__repr__", [](Session& s) {
            auto lock = lockScene(s);
            const World& w = s.world();
            return "<wobbleton.Scene " + std::string(w.variant().name) + ": " + std::to_string(w.nodeCount()) +
                   " nodes, " + std::to_string(w.ballCount()) + " balls, step " + std::to_string(s.steps()) + ">";
        });

    m.def(
        "settings",
        [] {
            py::list out;
            for (const playground::Setting& s : playground::settingTable())
                out.append(py::dict(py::arg("name") = s.name, py::arg("old_name") = s.oldName ? s.oldName : "",
                                    py::arg("unit") = s.unit, py::arg("help") = s.help, py::arg("low") = s.low,
                                    py::arg("high") = s.high));
            return out;
        },
        "The settings scene.set and scene.get take, with their words and the sliders' range.");
    m.def(
        "keys",
        [] {
            py::list out;
            for (const playground::KeyRow& k : playground::keyTable())
                out.append(py::dict(py::arg("key") = k.name, py::arg("help") = k.help));
            return out;
        },
        "The playground's key table (scene.key takes the world's, the display's and the camera's keys).");
    m.def(
        "material_values",
        [] {
            py::list out;
            for (const MaterialValue& v : materialTable())
                out.append(py::dict(py::arg("name") = v.name, py::arg("unit") = v.unit, py::arg("help") = v.help,
                                    py::arg("least") = v.least, py::arg("most") = v.most));
            return out;
        },
        "The material's values by name, as set_material and the material arguments take them.");
}
