// The Python module wobbleton: bodies, scenes, their arrays and pictures.
// Only the translation between Python and the project's parts lives here:
// the bodies come from python/Bodies.h, the scene's actions from
// python/Session.h, the pictures from python/Picture.h.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "io/MeshParser.h"
#include "io/Printable.h"
#include "io/SceneKeys.h"
#include "io/StateFile.h"
#include "model/OutputFiles.h"
#include "playground/Keys.h"
#include "playground/Scenes.h"
#include "playground/Settings.h"
#include "playground/Trace.h"
#include "python/Bodies.h"
#include "python/Errors.h"
#include "python/Picture.h"
#include "python/Session.h"
#include "python/Signatures.h"
#include "python/StateBytes.h"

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
    // try_to_lock first: when no other thread holds the scene, the lock is taken while the GIL
    // stays held, which costs nothing.
    std::unique_lock<std::mutex> lock(s.mutex(), std::try_to_lock);
    if (!lock.owns_lock()) {
        // The GIL is given up only while waiting. picture() takes the GIL back while it still
        // holds the scene lock, so a thread that waited here with the GIL held could leave both
        // threads stuck.
        py::gil_scoped_release free;
        lock.lock();
    }
    return lock;
}

/// A NumPy array that Python may read but not write: a copy of the
/// scene's numbers at the moment it was asked for, which outlives the scene.
template <class T>
py::array_t<T> readOnly(py::array_t<T> array) {
    // setflags(write=False) makes NumPy refuse assignment, so a Python edit cannot seem to change
    // the scene the copy was taken from.
    array.attr("setflags")(py::arg("write") = false);
    return array;
}

/// (N, 3) float32 of a field of every node.
py::array_t<float> nodeField(const World& world, Vec3 Node::*field) {
    // The pointer to a Vec3 member lets one function copy positions, velocities or forces: N nodes
    // give N rows of x, y, z, each narrowed to float32.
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
    // The output has one row per face, T rows for T faces, filled in face order.
    py::array_t<std::int32_t> out({static_cast<py::ssize_t>(body.faces.size()), py::ssize_t(3)});
    auto o = out.mutable_unchecked<2>();
    for (std::size_t t = 0; t < body.faces.size(); ++t) {
        o(t, 0) = body.faces[t].a;
        // Corners b and c trade places: a face stored (a, b, c) comes out as (a, c, b), reversing
        // its winding, so face (4, 7, 9) is returned as [4, 9, 7].
        o(t, 1) = body.faces[t].c;
        o(t, 2) = body.faces[t].b;
    }
    return readOnly(out);
}

py::array_t<bool> pinnedArray(const Body& body) {
    py::array_t<bool> out(static_cast<py::ssize_t>(body.pinned.size()));
    auto o = out.mutable_unchecked<1>();
    // pinned holds one byte per node, any nonzero byte meaning pinned; comparing with 0 turns each
    // into a NumPy bool.
    for (std::size_t i = 0; i < body.pinned.size(); ++i) o(i) = body.pinned[i] != 0;
    return readOnly(out);
}

py::dict materialDict(const Material& material) {
    py::dict d;
    // The dict gets the values in the order materialValues gives them, each keyed by its name.
    for (const auto& [name, value] : materialValues(material)) d[py::str(name)] = value;
    return d;
}

/// A material from None (`start`), a text as --material reads it, or a dict
/// of values by name on top of `start`.
Material materialOf(const py::object& given, Material start) {
    // None leaves start as it is, so each caller chooses the default: Material() for from_arrays,
    // shapeMaterial() for import_model.
    if (given.is_none()) return start;
    // A text goes through materialFromText, read as --material reads it, on top of start.
    if (py::isinstance<py::str>(given)) return materialFromText(given.cast<std::string>(), start);
    if (py::isinstance<py::dict>(given)) {
        for (const auto& [name, value] : given.cast<py::dict>()) {
            // start is this function's own copy, so a bad name or a value that is not a number
            // throws before anything reaches the caller; each good pair is applied at once through
            // setMaterial.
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
    // Rebuilds Python's shape text: a 2-D array of 4 by 3 prints as "(4, 3)", a 1-D array of 5 as
    // "(5,)" with its trailing comma, a 0-D array as "()".
    for (py::ssize_t k = 0; k < a.ndim(); ++k) text += (k ? ", " : "") + std::to_string(a.shape(k));
    return text + (a.ndim() == 1 ? ",)" : ")");
}

/// `given` as an (N, 3) array of `kinds` (NumPy's kind letters); InputError
/// naming `what` otherwise.
py::array rowsOfThree(const py::object& given, const char* what, const std::string& kinds, const char* expected) {
    // numpy.asarray turns lists, tuples and arrays alike into one array, so the shape and dtype
    // checks see one form whatever was given.
    py::array a = py::module_::import("numpy").attr("asarray")(given);
    if (a.ndim() != 2 || a.shape(1) != 3)
        throw InputError(std::string(what) + ": expected an array of shape (N, 3), got shape " + shapeText(a));
    // kind is NumPy's one-letter class: 'f' float, 'i' signed int, 'u' unsigned int; bool ('b')
    // and object ('O') arrays match neither caller's list.
    const char kind = a.dtype().kind();
    if (kinds.find(kind) == std::string::npos)
        throw InputError(std::string(what) + ": expected " + expected + ", got dtype " +
                         py::str(a.dtype()).cast<std::string>());
    return a;
}

/// Three finite numbers (x, y, z).
Vec3 pointOf(const py::object& given, const char* what) {
    // Any 1-D array of three ints or floats is taken; the values are read as double, checked
    // finite, then narrowed to float for Vec3.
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
        // os.fspath accepts str, bytes and any object with __fspath__; for anything else it
        // raises, turned here into a TypeError naming the given type.
        path = py::module_::import("os").attr("fspath")(given);
    } catch (py::error_already_set&) {
        throw py::type_error("path: expected str, bytes or os.PathLike, got " +
                             std::string(py::str(py::type::of(given).attr("__name__"))));
    }
    // bytes are kept byte for byte and str goes through pybind11's conversion, so a NUL from
    // either reaches the check below.
    const std::string text =
        py::isinstance<py::bytes>(path) ? std::string(path.cast<py::bytes>()) : path.cast<std::string>();
    if (text.find('\0') != std::string::npos) throw InputError("path: a file name cannot hold a NUL character");
    return text;
}

/// The most threads a step may take, as on wobble's command line.
constexpr int kMostThreads = 256;

// The value a Python Body holds: the MadeBody with its shared const Body, so copies of the Python
// object share one Body.
struct PyBody {
    MadeBody made;
    const Body& body() const { return *made.body; }
    // An empty text means the body came from elsewhere, such as Scene.body, so the text is written
    // from the built body instead.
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
        // Only objects of the bound class are checked; anything else goes straight to the base
        // caster, which accepts or refuses it as usual.
        if (src && isinstance<T>(src)) {
            auto* inst = reinterpret_cast<instance*>(src.ptr());
            // A holder that was never constructed means no __init__ or factory ran, so the
            // instance holds no value its methods could use.
            if (!inst->get_value_and_holder().holder_constructed())
                throw type_error(std::string(str(type::handle_of(src).attr("__name__"))) +
                                 " object made with __new__ alone: make it with its constructor or a from_ method");
        }
        // Once the holder exists, loading is the ordinary pybind11 one.
        return type_caster_base<T>::load(src, convert);
    }
};

// These specializations make every PyBody, Session and Snapshot parameter, self included, pass the
// check above.
template <>
class type_caster<PyBody> : public MadeValueCaster<PyBody> {};
template <>
class type_caster<wobbleton::Session> : public MadeValueCaster<wobbleton::Session> {};
template <>
class type_caster<wobbleton::Snapshot> : public MadeValueCaster<wobbleton::Snapshot> {};

}  // namespace pybind11::detail

namespace {

PyBody arraysBody(const py::object& nodesGiven, const py::object& trianglesGiven, const py::object& material,
                  double gas) {
    // Node arrays may be float or int of any width; triangles must be int, so a float array of
    // indices is refused rather than truncated.
    const py::array nodesArray = rowsOfThree(nodesGiven, "nodes", "fiu", "numbers (float or int)");
    const py::array facesGiven = rowsOfThree(trianglesGiven, "triangles", "iu", "node numbers (int)");
    // The converted arrays stay alive while they are read.
    const auto nodesRead = py::array_t<double, py::array::forcecast>::ensure(nodesArray);
    const auto facesRead = py::array_t<long long, py::array::forcecast>::ensure(facesGiven);
    const auto n = nodesRead.unchecked<2>();
    const auto f = facesRead.unchecked<2>();
    // The rows are copied into plain vectors so bodyFromArrays sees no NumPy; n and f are views
    // into the converted arrays held above.
    std::vector<std::array<double, 3>> nodes(static_cast<std::size_t>(n.shape(0)));
    for (py::ssize_t i = 0; i < n.shape(0); ++i) nodes[i] = {n(i, 0), n(i, 1), n(i, 2)};
    std::vector<std::array<long long, 3>> faces(static_cast<std::size_t>(f.shape(0)));
    for (py::ssize_t i = 0; i < f.shape(0); ++i) faces[i] = {f(i, 0), f(i, 1), f(i, 2)};
    // from_arrays starts from Material(), so None gives the default material and a text or dict
    // applies on top of it.
    const Material m = materialOf(material, Material());
    return PyBody{wobbleton::bodyFromArrays(nodes, faces, m, gas)};
}

PyBody importedBody(const py::object& path, const py::object& detail, const py::object& material,
                    std::optional<std::string> up, std::optional<double> height, std::optional<double> edge,
                    std::optional<double> gas, bool largestPiece) {
    ImportRequest r;
    r.input = pathArgument(path);
    // detail may be a number or a text; str() turns either into text, so 1800 and "1800" make the
    // same request.
    if (!detail.is_none()) r.detail = py::str(detail).cast<std::string>();
    // An import's material starts from shapeMaterial(), the same default ImportRequest has.
    r.material = materialOf(material, shapeMaterial());
    r.up = std::move(up);
    r.height = height;
    r.edge = edge;
    r.gas = gas;
    r.largestPiece = largestPiece;
    // The gas search simulates the body for a while: other threads run meanwhile.
    py::gil_scoped_release free;
    // Every Python argument has been read above, so importBody can run while the GIL is released.
    return PyBody{importBody(r)};
}

std::unique_ptr<Session> sceneOf(const PyBody& body, const std::string& variant) {
    // The session is made from the PyBody's const Body and the variant chosen by name.
    return std::make_unique<Session>(variantNamed(variant), body.body());
}

bool step(Session& s, long long count, std::optional<int> threads) {
    // Both arguments are checked before the scene lock is taken, so a bad call changes nothing.
    if (count < 0) throw InputError("n: expected 0 or more steps, got " + std::to_string(count));
    if (threads && (*threads < 1 || *threads > kMostThreads))
        throw InputError("threads: expected 1 to " + std::to_string(kMostThreads) + ", got " +
                         std::to_string(*threads));
    {
        auto lock = lockScene(s);
        // The thread count is set under its own lock; 0 stands for None, so a call without threads
        // does not keep the count of the last call.
        s.setThreads(threads ? *threads : 0);
    }
    while (count > 0) {
        // Steps run in chunks of at most kStepsBetweenChecks: n = 600 runs 256, 256 and 88,
        // checking for signals after each chunk.
        const long long now = std::min(count, kStepsBetweenChecks);
        bool going = true;
        {
            // The GIL is released before the scene mutex is taken, and the guard is destroyed
            // first, so this thread never waits for the GIL while holding the scene.
            py::gil_scoped_release free;
            std::lock_guard<std::mutex> lock(s.mutex());
            going = s.step(now);
        }
        // A false result ends the call at once: the remaining steps are not taken and False
        // reaches Python.
        if (!going) return false;
        count -= now;
        // A pending signal raises here, KeyboardInterrupt for Ctrl-C; the steps already taken stay
        // in the scene.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    return true;
}

/// The widest and narrowest field of view a picture may ask for, in degrees.
constexpr double kNarrowestView = 1.0, kWidestView = 170.0;

py::array_t<std::uint8_t> picture(Session& s, int width, int height, const py::object& eye, const py::object& target,
                                  std::optional<double> fieldOfView) {
    // Each side is checked on its own, so 8 by 640 is refused even though its area would fit, and
    // the message gives both sides.
    for (int size : {width, height})
        if (size < kSmallestPicture || size > kLargestPicture)
            throw InputError("render: expected a width and height from 16 to 4096 pixels, got " +
                             std::to_string(width) + " x " + std::to_string(height));
    // Each field of change left unset keeps the camera's own value for this picture.
    Session::ViewChange change;
    if (!eye.is_none()) change.eye = pointOf(eye, "eye");
    if (!target.is_none()) change.target = pointOf(target, "target");
    if (fieldOfView) {
        // The negated range test refuses NaN as well; the message shows the value as Python's
        // repr.
        if (!(*fieldOfView >= kNarrowestView && *fieldOfView <= kWidestView))
            throw InputError("fov: expected degrees from 1 to 170, got " +
                             py::repr(py::float_(*fieldOfView)).cast<std::string>());
        change.fieldOfView = static_cast<float>(*fieldOfView);
    }
    // The check runs only when both eye and target are given; the coordinates are compared
    // exactly, after narrowing to float.
    if (change.eye && change.target && change.eye->x == change.target->x && change.eye->y == change.target->y &&
        change.eye->z == change.target->z)
        throw InputError("eye: the eye is at the target: it looks nowhere");
    std::vector<unsigned char> pixels;
    {
        // The frame is taken while holding both the scene lock and the GIL; drawing then gives up
        // only the GIL and keeps the scene lock, so the frame cannot change mid-draw.
        auto lock = lockScene(s);
        const render::Frame& frame = s.frame(change);
        py::gil_scoped_release free;
        pixels = drawPicture(frame, width, height);
    }
    // Rows by columns by RGB: a 640 by 480 request gives shape (480, 640, 3); this array is not
    // made read-only.
    py::array_t<std::uint8_t> out({py::ssize_t(height), py::ssize_t(width), py::ssize_t(3)});
    std::copy(pixels.begin(), pixels.end(), out.mutable_data());
    return out;
}

py::array_t<float> balls(const World& world) {
    std::vector<std::array<float, 4>> rows;
    // The mesh scene gives one row, the heavy ball with the world's ball radius; other scenes give
    // a row per ball, each with the tuning's one radius.
    if (world.variant().ballKind == BallKind::Heavy) {
        const Vec3& p = world.heavyBall().position;
        rows.push_back({p.x, p.y, p.z, world.ballRadius()});
    } else {
        for (const Ball& b : world.balls())
            rows.push_back({b.position.x, b.position.y, b.position.z, world.tuning().ballRadius});
    }
    // The rows are gathered first, then copied into a (B, 4) array; with no balls the result has
    // shape (0, 4).
    py::array_t<float> out({static_cast<py::ssize_t>(rows.size()), py::ssize_t(4)});
    auto o = out.mutable_unchecked<2>();
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (int k = 0; k < 4; ++k) o(i, k) = rows[i][k];
    return readOnly(out);
}

/// A scene of a scene file: what Python calls a World. The same scene,
/// with the bodies, obstacles and balls the file gives.
struct WorldSession : Session {
    using Session::Session;
};

/// A TOML value of a scene dict: a number, a bool, a text or a list of them.
std::string tomlValue(const py::handle& v, const std::string& key) {
    // NumPy's numbers and arrays: as Python's own.
    if (!py::isinstance<py::str>(v) && py::hasattr(v, "tolist") && py::hasattr(v, "dtype"))
        return tomlValue(v.attr("tolist")(), key);
    // bool comes before int because a Python bool is an int: True would otherwise print as "True",
    // which is not TOML's true.
    if (py::isinstance<py::bool_>(v)) return v.cast<bool>() ? "true" : "false";
    // str of a Python int gives its exact decimal digits, however large.
    if (py::isinstance<py::int_>(v)) return py::str(v).cast<std::string>();
    if (py::isinstance<py::float_>(v)) {
        const double d = v.cast<double>();
        if (!std::isfinite(d)) throw InputError("scene: " + key + ": expected a finite number");
        // repr gives the shortest text that reads back to the same double, e.g. 0.1 as "0.1" and
        // 1e16 as "1e+16"; NaN and infinities are refused just above.
        return py::repr(v).cast<std::string>();
    }
    // json.dumps gives a double-quoted text with backslash escapes, a form a TOML basic string
    // reads.
    if (py::isinstance<py::str>(v)) return py::module_::import("json").attr("dumps")(v).cast<std::string>();
    if (py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v)) {
        std::string out = "[";
        // out.size() > 1 means an item is already written, so the first item gets no comma; an
        // empty list gives "[]", and nested lists recurse.
        for (const py::handle& item : v) out += (out.size() > 1 ? ", " : "") + tomlValue(item, key);
        return out + "]";
    }
    // Other numbers with __float__, such as fractions.Fraction or decimal.Decimal, go through
    // float and the finite check.
    if (PyNumber_Check(v.ptr()) && py::hasattr(v, "__float__")) return tomlValue(py::float_(v.cast<double>()), key);
    throw InputError("scene: " + key + ": expected a number, true or false, a text or a list, got " +
                     std::string(py::str(py::type::of(v).attr("__name__"))));
}

std::string tomlKey(const py::handle& k) {
    // Keys are limited to letters, digits, '_' and '-', the characters of a TOML bare key, so each
    // can be written unquoted; any other key is reported as unknown.
    if (!py::isinstance<py::str>(k)) throw InputError("scene: its keys are text");
    const std::string key = k.cast<std::string>();
    for (char c : key)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            throw InputError("scene: no key is called '" + key + "'");
    return key;
}

std::string tomlTable(const py::handle& table, const std::string& name) {
    if (!py::isinstance<py::dict>(table)) throw InputError("scene: " + name + ": expected a dict of keys");
    std::string out;
    for (const auto& [k, v] : table.cast<py::dict>()) {
        const std::string key = tomlKey(k);
        // Each value's message path is TABLE.KEY, e.g. "scene: body.gas: expected a finite
        // number".
        out += key + " = " + tomlValue(v, name + "." + key) + "\n";
    }
    return out;
}

/// A scene dict as the scene file's text: "world" and "camera" tables,
/// "body", "obstacle" and "ball" lists of tables, every key as the file
/// spells it.
std::string sceneDictText(const py::dict& scene) {
    std::string out;
    for (const auto& [k, v] : scene) {
        const std::string name = tomlKey(k);
        if (py::isinstance<py::dict>(v)) {
            // A dict becomes one [name] table and a list one [[name]] entry per dict, in the given
            // order; any other value is refused with the forms expected.
            out += "[" + name + "]\n" + tomlTable(v, name);
        } else if (py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v)) {
            // Each entry of the list must itself be a dict; tomlTable refuses anything else with
            // the list's name.
            for (const py::handle& entry : v) out += "[[" + name + "]]\n" + tomlTable(entry, name);
        } else {
            throw InputError("scene: " + name +
                             ": expected a dict (world, camera) or a list of dicts (body, "
                             "obstacle, ball)");
        }
    }
    return out;
}

/// The world of a scene file, or of a dict of its keys whose mesh files are
/// found from `folder`.
std::unique_ptr<WorldSession> worldOf(const py::object& source, const py::object& folder, const std::string& onFault,
                                      bool ledger) {
    auto scene = std::make_shared<playground::LoadedScene>();
    std::string error;
    bool ok = false;
    // A dict is turned into scene text and loaded from memory; anything else is taken as a path
    // and read by loadScene.
    if (py::isinstance<py::dict>(source)) {
        const std::string text = sceneDictText(source.cast<py::dict>());
        // Without folder the working directory is the base, and "<dict>" inside it is the name the
        // loader is told the text has.
        const std::string base = folder.is_none() ? std::string(".") : pathArgument(folder);
        ok = playground::loadSceneText(text, base + "/<dict>", *scene, error);
    } else {
        const std::string path = pathArgument(source);
        ok = playground::loadScene(path, *scene, error);
    }
    if (!ok) {
        // Only the loader's "cannot be opened" wording counts as a file fault (OSError); every
        // other load error is a ValueError.
        if (error.find("cannot be opened") != std::string::npos) throw FileError(error);
        throw InputError(error);
    }
    // The loaded scene goes to the session through a const shared pointer, which the session
    // keeps.
    auto world = std::make_unique<WorldSession>(std::shared_ptr<const playground::LoadedScene>(scene));
    // The ledger counts from the start, as `wobble run --trace` counts it;
    // without it a step costs what `wobble run` without --trace takes.
    world->setEnergyLedger(ledger);
    // on_fault is checked only after the world is built, so a bad value still costs the whole load
    // before it is refused.
    if (onFault == "raise")
        world->setOnFault(OnFault::Raise);
    else if (onFault == "flag")
        world->setOnFault(OnFault::Flag);
    else
        throw InputError("on_fault: expected 'raise' or 'flag', got '" + onFault + "'");
    return world;
}

/// A body's rows of a node field, float32 (n, 3).
py::array_t<float> bodyField(const World& world, int b, Vec3 Node::*field) {
    // b is checked against bodyCount before rangeOf is used; with bodies of 100 and 40 nodes, body
    // 1 reads rows 100 to 139 of the stacked node array.
    if (b < 0 || b >= world.bodyCount())
        throw InputError("no body " + std::to_string(b) + ": the world has " + std::to_string(world.bodyCount()));
    const World::BodyRange& r = world.rangeOf(b);
    py::array_t<float> out({static_cast<py::ssize_t>(r.nodeCount), py::ssize_t(3)});
    auto o = out.mutable_unchecked<2>();
    for (int i = 0; i < r.nodeCount; ++i) {
        const Vec3& v = world.nodes()[r.firstNode + i].*field;
        o(i, 0) = v.x;
        o(i, 1) = v.y;
        o(i, 2) = v.z;
    }
    return readOnly(out);
}

/// A body's triangles in its own node numbers, int32 (t, 3).
py::array_t<std::int32_t> bodyFaces(const World& world, int b) {
    if (b < 0 || b >= world.bodyCount())
        throw InputError("no body " + std::to_string(b) + ": the world has " + std::to_string(world.bodyCount()));
    // The faces come back in the body's own numbering, each with its b and c swapped as facesArray
    // swaps them.
    return facesArray(world.bodyOf(b));
}

py::tuple vecTuple(const Vec3& v) { return py::make_tuple(v.x, v.y, v.z); }

py::list bodiesList(const World& world) {
    py::list out;
    for (int b = 0; b < world.bodyCount(); ++b) {
        const World::BodyRange& r = world.rangeOf(b);
        const World::Placement& p = world.placementOf(b);
        // Each body becomes a dict of plain Python values; drag below 0 and torn_at below 0 are
        // shown as None.
        out.append(
            py::dict(py::arg("index") = b, py::arg("mesh") = p.name, py::arg("first_node") = r.firstNode,
                     py::arg("node_count") = r.nodeCount, py::arg("first_face") = r.firstFace,
                     py::arg("face_count") = r.faceCount, py::arg("at") = vecTuple(p.at),
                     py::arg("start_velocity") = vecTuple(p.velocity), py::arg("pinned") = p.pinned,
                     py::arg("self_contact") = p.selfContact,
                     py::arg("drag") = p.drag < 0.0f ? py::object(py::none()) : py::float_(p.drag),
                     py::arg("gas") = world.gasOf(b), py::arg("volume") = world.volumeOf(b),
                     py::arg("inside_pressure") = world.insidePressureOf(b),
                     py::arg("torn_at") = world.tornAt(b) < 0 ? py::object(py::none()) : py::int_(world.tornAt(b)),
                     py::arg("material") = materialDict(world.bodyOf(b).material)));
    }
    return out;
}

py::list obstaclesList(const World& world) {
    py::list out;
    // stop is None when infinite; center_now is the centre at the world's current time, center the
    // start value.
    for (const Obstacle& o : world.obstacles())
        out.append(py::dict(py::arg("shape") = obstacleShapeName(o.shape), py::arg("center") = vecTuple(o.center),
                            py::arg("center_now") = vecTuple(o.centerAt(world.time())),
                            py::arg("size") = vecTuple(o.size), py::arg("tilt") = vecTuple(o.tilt),
                            py::arg("velocity") = vecTuple(o.velocity),
                            py::arg("stop") = std::isfinite(o.stop) ? py::object(py::float_(o.stop)) : py::none()));
    return out;
}

/// The balls as a table: their ids (kept while a ball lives, through steps,
/// snapshots and pickles; the heavy ball is 0), positions, velocities and radii.
py::dict ballTable(const World& world) {
    std::vector<const Node*> nodes;
    std::vector<float> radii;
    std::vector<std::int32_t> ids;
    // The heavy ball gets id 0 and the world's ball radius; in other scenes each ball brings its
    // own id and radius.
    if (world.variant().ballKind == BallKind::Heavy) {
        nodes.push_back(&world.heavyBall());
        radii.push_back(world.ballRadius());
        ids.push_back(0);
    } else {
        for (const Ball& b : world.balls()) {
            nodes.push_back(&b);
            radii.push_back(b.radius);
            ids.push_back(b.id);
        }
    }
    // All four arrays have one row per ball, B rows in the order gathered above.
    const auto n = static_cast<py::ssize_t>(nodes.size());
    py::array_t<std::int32_t> id(n);
    py::array_t<float> position({n, py::ssize_t(3)}), velocity({n, py::ssize_t(3)}), radius(n);
    for (py::ssize_t i = 0; i < n; ++i) {
        id.mutable_at(i) = ids[i];
        radius.mutable_at(i) = radii[i];
        for (int k = 0; k < 3; ++k) {
            position.mutable_at(i, k) = (&nodes[i]->position.x)[k];
            velocity.mutable_at(i, k) = (&nodes[i]->velocity.x)[k];
        }
    }
    return py::dict(py::arg("id") = readOnly(id), py::arg("position") = readOnly(position),
                    py::arg("velocity") = readOnly(velocity), py::arg("radius") = readOnly(radius));
}

py::array_t<std::int32_t> bodyIndex(const World& world) {
    py::array_t<std::int32_t> out(static_cast<py::ssize_t>(world.nodeCount()));
    for (int b = 0; b < world.bodyCount(); ++b) {
        const World::BodyRange& r = world.rangeOf(b);
        // Each body's range is filled with its index, so bodies of 3 and 2 nodes give [0, 0, 0, 1,
        // 1].
        for (int i = 0; i < r.nodeCount; ++i) out.mutable_at(r.firstNode + i) = b;
    }
    return readOnly(out);
}

py::dict ledgerDict(const World& world) {
    // The ledger is read as it stands; turning it on is left to the callers through wantLedger.
    const EnergyLedger& l = world.energyLedger();
    py::dict out(py::arg("kinetic") = l.now.kinetic, py::arg("spring") = l.now.spring,
                 py::arg("gravity") = l.now.gravity, py::arg("gas") = l.now.gas, py::arg("outside") = l.now.outside,
                 py::arg("total") = l.now.total());
    // kFlowTable names each flow with a pointer to its member, so the flow keys come from that
    // table rather than a list here.
    for (const FlowRow& row : kFlowTable) out[row.key] = l.flows.*row.member;
    // lost, balance and drift are computed by the ledger from the counts, not stored.
    out["lost"] = l.flows.lost();
    out["start"] = l.start;
    out["balance"] = l.balance();
    out["drift"] = l.drift();
    out["started"] = l.started;
    return out;
}

/// The trace's row for the step now, by column name.
py::dict traceRow(const Session& s) {
    py::dict d;
    // "step" comes first, the session's step count, before every trace column.
    d["step"] = s.steps();
    for (const playground::TraceColumn& c : playground::traceColumns()) {
        const double v = c.read(s.world());
        // Columns marked whole go to Python as int, truncated from the double read, the rest as
        // float.
        if (c.whole)
            d[c.name] = static_cast<long long>(v);
        else
            d[c.name] = v;
    }
    return d;
}

/// The ledger counts from the next step once asked for.
void wantLedger(Session& s) {
    // Turned on only when it is off, so a ledger already counting is left alone; the first request
    // counts from the next step.
    if (!s.world().energyLedgerOn()) s.setEnergyLedger(true);
}

/// `count` steps, the chosen trace columns recorded after each into arrays.
py::dict runRecording(Session& s, long long count, const std::vector<std::string>& names) {
    // Every name is resolved before any step, so an unknown column fails with all names listed and
    // the scene unchanged.
    if (count < 0) throw InputError("n: expected 0 or more steps, got " + std::to_string(count));
    std::vector<const playground::TraceColumn*> columns;
    bool wantStep = false;
    for (const std::string& name : names) {
        // "step" is no trace column; it only asks for the step array in the result.
        if (name == "step") {
            wantStep = true;
            continue;
        }
        const playground::TraceColumn* c = playground::findTraceColumn(name);
        if (!c) {
            std::string all = "step";
            for (const playground::TraceColumn& t : playground::traceColumns()) all += std::string(", ") + t.name;
            throw InputError("unknown column '" + name + "' (one of " + all + ")");
        }
        columns.push_back(c);
    }
    {
        // The ledger is turned on before the first recorded step, as trace() does before its row.
        auto lock = lockScene(s);
        wantLedger(s);
    }
    std::vector<std::vector<double>> values(columns.size());
    // One chunk's worth is reserved per column; a longer run grows the vectors as it goes.
    for (auto& v : values) v.reserve(static_cast<std::size_t>(std::min(count, kStepsBetweenChecks)));
    std::vector<long long> steps;
    long long left = count;
    bool going = true;
    std::exception_ptr fault;
    while (left > 0 && going) {
        const long long now = std::min(left, kStepsBetweenChecks);
        {
            py::gil_scoped_release free;
            std::lock_guard<std::mutex> lock(s.mutex());
            // Steps are taken one at a time so each gets a row, while the lock and the GIL change
            // hands only once per chunk.
            for (long long k = 0; k < now && going; ++k) {
                const long long before = s.steps();
                // A BlowUp is caught and kept, which ends the chunk and the run; it is raised
                // after the loop instead of returning the columns.
                try {
                    going = s.step(1);
                } catch (const BlowUpError&) {
                    fault = std::current_exception();
                    going = false;
                }
                // When a step call comes back without advancing, no row is written and the chunk
                // ends.
                if (s.steps() == before) break;  // stopped before it: nothing to record
                steps.push_back(s.steps());
                // Every chosen column is read after each step, so all arrays are the same length
                // as steps.
                for (std::size_t c = 0; c < columns.size(); ++c) values[c].push_back(columns[c]->read(s.world()));
            }
        }
        left -= now;
        // Signals are checked between chunks, as in step(); any rows recorded are dropped with the
        // exception.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    // The kept BlowUp reaches Python only now, after the lock and GIL scopes have closed.
    if (fault) std::rethrow_exception(fault);
    py::dict out;
    if (wantStep) {
        // step is int64 and each other column float64, every array as long as the steps actually
        // taken.
        py::array_t<long long> a(static_cast<py::ssize_t>(steps.size()));
        std::copy(steps.begin(), steps.end(), a.mutable_data());
        out["step"] = a;
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
        py::array_t<double> a(static_cast<py::ssize_t>(values[c].size()));
        std::copy(values[c].begin(), values[c].end(), a.mutable_data());
        out[columns[c]->name] = a;
    }
    return out;
}

/// Node rows given from Python into a field of every node: (N, 3) floats,
/// finite; a pinned node's rows stay as they are, so they must be given so.
void setNodeField(Session& s, const py::object& given, Vec3 Node::*field, const char* what) {
    py::array a = py::module_::import("numpy").attr("asarray")(given);
    const int n = s.world().nodeCount();
    // The array needs one row per node of the whole scene, all bodies stacked, and a float dtype;
    // int arrays are refused here although from_arrays takes them.
    if (a.ndim() != 2 || a.shape(0) != n || a.shape(1) != 3)
        throw InputError(std::string(what) + ": expected an array of shape (" + std::to_string(n) + ", 3), got shape " +
                         shapeText(a));
    if (a.dtype().kind() != 'f')
        throw InputError(std::string(what) + ": expected floats, got dtype " + py::str(a.dtype()).cast<std::string>());
    const auto read = py::array_t<double, py::array::forcecast>::ensure(a);
    // The negated comparison below also catches NaN, which fails every comparison.
    const auto d = read.unchecked<2>();
    // The world holds float32: a number past its range would be infinite there.
    for (py::ssize_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            if (!(std::fabs(d(i, k)) <= std::numeric_limits<float>::max()))
                throw InputError(std::string(what) + ": row " + std::to_string(i) + " is not finite (as float32)");
    // r narrows each value to float the same way for the pinned comparison and for the write, so a
    // pinned row given back as read compares equal.
    auto r = [&d](py::ssize_t i, int k) { return static_cast<float>(d(i, k)); };
    // The range checks run without the scene lock; the pinned check and the write share one lock,
    // so the compared rows are the ones then overwritten.
    auto lock = lockScene(s);
    const World& w = s.world();
    for (py::ssize_t i = 0; i < n; ++i) {
        const Node& node = w.nodes()[i];
        const Vec3& v = node.*field;
        // Every row is checked before anything is written, so one changed pinned row leaves the
        // whole field unchanged.
        if (node.fixed && (v.x != r(i, 0) || v.y != r(i, 1) || v.z != r(i, 2)))
            throw InputError(std::string(what) + ": node " + std::to_string(i) + " is pinned to the floor: its row " +
                             "stays as it is");
    }
    // setNodes hands the world's nodes as a span, and row i is written to node i.
    s.setNodes([&](std::span<Node> nodes) {
        for (py::ssize_t i = 0; i < n; ++i) (nodes[i].*field).set(r(i, 0), r(i, 1), r(i, 2));
    });
}

/// What a scene was made of, to make it again in another process: the
/// scene file's text and name, or the body's mesh text and the variant.
py::tuple sourceOf(const Session& s) {
    // A scene-based session is described by its plan's text and name; any other by body 0's mesh
    // text and a variant name, the setup's variant when it has one, else the running one.
    if (const playground::LoadedScene* scene = s.scene())
        return py::make_tuple("scene", sceneText(scene->plan), scene->name);
    return py::make_tuple(
        "body", bodyMeshText(s.world().bodyOf(0)),
        std::string(s.world().setup().variant ? s.world().setup().variant->name : s.world().variant().name));
}

std::unique_ptr<Session> madeFrom(const py::tuple& source) {
    // Element types are not checked here: unpickled checks them first, and copyOf passes
    // sourceOf's own tuple.
    if (source.size() != 3) throw InputError("pickle: not a wobbleton scene's state");
    const std::string kind = source[0].cast<std::string>();
    const std::string text = source[1].cast<std::string>(), name = source[2].cast<std::string>();
    // Any kind other than "scene" is read as a body source, its name used as the variant name.
    if (kind == "scene") {
        auto scene = std::make_shared<playground::LoadedScene>();
        std::string error;
        if (!playground::loadSceneText(text, name, *scene, error)) throw InputError(error);
        return std::make_unique<WorldSession>(std::shared_ptr<const playground::LoadedScene>(scene));
    }
    MeshParse mesh = parseMesh(text, "pickle");
    if (!mesh.body) throw InputError(mesh.error);
    // The parsed body is moved into the session, which runs it in the named variant.
    return std::make_unique<Session>(variantNamed(name), std::move(*mesh.body));
}

/// A scene made again from its source, with `snapshot` on it.
template <class T>
std::unique_ptr<T> copyOf(Session& s) {
    py::tuple source;
    Snapshot snap;
    {
        // The source and the snapshot are read under one lock so they describe the same moment;
        // the new scene is built after the lock is let go.
        auto lock = lockScene(s);
        source = sourceOf(s);
        snap = s.snapshot();
    }
    std::unique_ptr<Session> made = madeFrom(source);
    // The ledger flag is set before restore and on_fault after it, the same order unpickled uses.
    made->setEnergyLedger(s.world().energyLedgerOn());
    made->restore(snap);
    made->setOnFault(s.onFault());
    // madeFrom builds a WorldSession for a "scene" source and a plain Session for a body source;
    // the cast gives back the caller's type.
    return std::unique_ptr<T>(static_cast<T*>(made.release()));
}

py::tuple pickled(Session& s) {
    // The lock covers the material check and the snapshot, so the state pickled is the one that
    // passed the check.
    auto lock = lockScene(s);
    // A pickle makes the world again from its scene file: bodies built
    // anew with another material are not in it.
    if (s.scene() && !s.bodiesAsMade())
        throw InputError("pickle: the world's material was changed since it was made from " + s.scene()->name +
                         ", which a pickle cannot hold (copy.deepcopy can)");
    const Snapshot snap = s.snapshot();
    // The state has four items: the source tuple, the snapshot's bytes, on_fault as "raise" or
    // "flag", and the ledger flag.
    return py::make_tuple(sourceOf(s), py::bytes(snapshotBytes(snap)), s.onFault() == OnFault::Raise ? "raise" : "flag",
                          s.world().energyLedgerOn());
}

/// The kind of source a scene of class T is made from ("scene" for a World).
template <class T>
constexpr const char* sourceKind() {
    return std::is_same_v<T, WorldSession> ? "scene" : "body";
}

/// The scene a pickle's state describes, made again and checked: anything
/// but the state pickled() gives is an InputError (ValueError), never a
/// scene built of what the bytes happen to hold.
template <class T>
std::unique_ptr<T> unpickled(const py::handle& given) {
    const std::string notOurs =
        std::string("pickle: not a wobbleton ") + (std::is_same_v<T, WorldSession> ? "World" : "Scene") + "'s state";
    // Each item's Python type is checked before any cast, so a malformed state is a ValueError
    // rather than a cast error.
    if (!py::isinstance<py::tuple>(given)) throw InputError(notOurs);
    const auto t = py::reinterpret_borrow<py::tuple>(given);
    if (t.size() != 4 || !py::isinstance<py::tuple>(t[0]) || !py::isinstance<py::bytes>(t[1]) ||
        !py::isinstance<py::str>(t[2]) || !py::isinstance<py::bool_>(t[3]))
        throw InputError(notOurs);
    const auto source = t[0].cast<py::tuple>();
    // The source's kind must match the class: a World takes only "scene", a Scene only "body".
    if (source.size() != 3 || !py::isinstance<py::str>(source[0]) || !py::isinstance<py::str>(source[1]) ||
        !py::isinstance<py::str>(source[2]) || source[0].cast<std::string>() != sourceKind<T>())
        throw InputError(notOurs);
    const std::string onFault = t[2].cast<std::string>();
    if (onFault != "raise" && onFault != "flag")
        throw InputError("pickle: on_fault: expected 'raise' or 'flag', got '" + printableCut(onFault) + "'");
    // The scene is built from its source first, so a source that does not load fails before the
    // bytes are read.
    std::unique_ptr<Session> made = madeFrom(source);
    // A snapshot of the freshly built scene is the template readSnapshotBytes fills, and it
    // records which variant the source built.
    Snapshot snap = made->snapshot();
    const SceneVariant* madeAs = snap.state.variant;
    readSnapshotBytes(t[1].cast<std::string>(), snap);
    // The state of another variant than the scene's is not this scene's.
    if (snap.state.variant != madeAs)
        throw InputError("pickle: the state is of the " + std::string(snap.state.variant->name) + " scene, not the " +
                         madeAs->name + " scene it names");
    // The bytes' held node must be below the node count; a negative number, meaning none is held
    // (see held), passes.
    if (snap.hold.node >= made->world().nodeCount())
        throw InputError("pickle: the held node " + std::to_string(snap.hold.node) + " is not one of the body's " +
                         std::to_string(made->world().nodeCount()));
    // The ledger flag is set before restore, as in copyOf.
    made->setEnergyLedger(t[3].cast<bool>());
    made->restore(snap);
    // The pickle's settings are numbers from outside like any other: the
    // one range check, as `set` takes them.
    for (const playground::Setting& setting : playground::settingTable()) {
        std::string why;
        // Each restored setting goes through acceptsValue, so a value outside what set takes is
        // refused with its reason.
        if (!playground::acceptsValue(setting, setting.get(made->world()), why)) throw InputError("pickle: " + why);
    }
    // on_fault is applied only after every check has passed; a refused state leaves made to be
    // freed with the exception.
    made->setOnFault(onFault == "raise" ? OnFault::Raise : OnFault::Flag);
    return std::unique_ptr<T>(static_cast<T*>(made.release()));
}

/// __setstate__, whichever way it is called: on an object pickle made with
/// __new__ alone it builds the scene in it; on a scene already made it
/// takes the state when it is of the same scene. The state is checked
/// (unpickled) either way before anything changes.
template <class T>
void setState(const py::handle& self, const py::handle& state) {
    const py::handle type = py::type::of<T>();
    // self must be an instance of T or a subclass; anything else is a TypeError, raised before the
    // state is read.
    if (!py::isinstance(self, type))
        throw py::type_error("__setstate__: expected a " + py::str(type.attr("__name__")).cast<std::string>());
    // The state is fully built and checked here, before either branch changes self.
    std::unique_ptr<T> made = unpickled<T>(state);
    auto* inst = reinterpret_cast<py::detail::instance*>(self.ptr());
    py::detail::value_and_holder v_h = inst->get_value_and_holder(py::detail::get_type_info(typeid(T)));
    if (!v_h.holder_constructed()) {
        // As pybind11's own constructors give an object its value.
        v_h.value_ptr() = made.get();
        v_h.type->init_instance(v_h.inst, &made);
        made.release();  // the holder took it (init_instance moved from `made`)
        return;
    }
    // For a scene already made, the two sources are compared under existing's lock, and only a
    // match gets its ledger flag, snapshot and on_fault, in that order.
    Session& existing = *v_h.value_ptr<T>();
    Snapshot snap;
    {
        auto lock = lockScene(*made);
        snap = made->snapshot();
    }
    auto lock = lockScene(existing);
    // Sources match only when the kind, the text and the name are all equal.
    if (!sourceOf(existing).equal(sourceOf(*made)))
        throw InputError("pickle: the state is of another scene than this one; pickle.loads makes a scene of it");
    existing.setEnergyLedger(made->world().energyLedgerOn());
    existing.restore(snap);
    existing.setOnFault(made->onFault());
}

/// Whether Scene.key takes the key of `row` (see Session::key).
bool takesKey(const playground::KeyRow& row) {
    using playground::Action;
    using playground::ActionPart;
    switch (playground::partOf(row.action)) {
        case ActionPart::World:
        case ActionPart::Display:
        case ActionPart::Camera:
            return true;
        case ActionPart::Clock:
            // Of the clock's keys only reset and the single step are taken; shell keys never are.
            return row.action == Action::Reset || row.action == Action::StepOnce;
        case ActionPart::Shell:
            return false;
    }
    // Reached only for a value of partOf outside the listed cases.
    return false;
}

/// A read-only property of the scene, read under its lock.
template <class Read>
auto locked(Read read) {
    // read is copied into the returned lambda, which holds the lock just for the read; pybind11
    // binds that lambda as the getter or method.
    return [read](Session& s) {
        auto lock = lockScene(s);
        return read(s);
    };
}

/// The errors the module raises, each mapped from the library's own.
void bindErrors(py::module_& m) {
    // The guard's verdict: a FloatingPointError that says the step and what broke.
    static py::exception<BlowUpError> blowUp(m, "BlowUp", PyExc_FloatingPointError);
    blowUp.doc() = R"(The guard stopped the world: a number no longer finite, a skin turned inside out,
a node through the floor, or a kinetic energy running away. The message names the
settings to lower; .step is the step it stopped at. The world stays at that step:
reset() or restore() a snapshot to go on.)";
    // An exception type not listed here leaves the translator uncaught, which pybind11 takes as
    // the cue to try its next translator.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const BlowUpError& e) {
            // The BlowUp object is made from the message, given a step attribute and set as the
            // current error, so Python code can read e.step.
            py::object error = py::handle(blowUp.ptr())(e.what());
            error.attr("step") = e.step;
            PyErr_SetObject(blowUp.ptr(), error.ptr());
        } catch (const InputError& e) {
            // One line, whatever the message quotes, as the tool says it.
            PyErr_SetString(PyExc_ValueError, printable(e.what()).c_str());
        } catch (const FileError& e) {
            PyErr_SetString(PyExc_OSError, printable(e.what()).c_str());
        } catch (const NonFiniteError& e) {
            PyErr_SetString(PyExc_FloatingPointError, printable(e.what()).c_str());
        }
    });
}

/// Body, its constructors and import_model.
void bindBodies(py::module_& m) {
    // Every property reads the shared const Body; the arrays are fresh read-only copies and the
    // dicts new Python objects.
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
                // The masses are copied into a fresh float32 array of one entry per node.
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
                // One row per spring in the body's order: the edges first, then the bending
                // springs.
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
                // node_numbers is empty for file bodies and for Scene.body, whose MadeBody has no
                // numbers.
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
                // writeFileAtomically reports failure through error, raised here as OSError.
                if (!writeFileAtomically(pathArgument(path), b.meshText(), error)) throw FileError(error);
            },
            py::arg("path"), "Writes the body's mesh file (OSError when it cannot be written).")
        .def("__repr__", [](const PyBody& b) {
            // The repr shows the MadeBody's name with the node and triangle counts.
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
}

/// Snapshot, and Scene: its constructors, steps, actions and pictures.
py::class_<Session> bindScene(py::module_& m) {
    // Snapshot shows only its step count; the rest is read by restore and by the pickle code.
    py::class_<Snapshot>(m, "Snapshot", "A scene's whole state at one step; Scene.restore and World.restore take it.")
        .def_property_readonly(
            "steps", [](const Snapshot& s) { return s.steps; }, "The scene's steps when it was taken.");

    py::class_<Session> scene(m, "Scene", R"(A body running in one of the programs' scenes ("jellona": falling balls,
"mesh": the heavy ball), driven as `wobble run` replays an events file.)");
    // Scene(body, variant) goes through sceneOf, which runs a session on the Body's shared const
    // body.
    scene.def(py::init(&sceneOf), py::arg("body"), py::arg("variant") = "jellona")
        .def_static(
            "from_mesh",
            [](const py::object& path, const std::string& variant) {
                // The MadeBody from bodyFromFile is a temporary; the Session is constructed from
                // its Body before it goes away.
                return std::make_unique<Session>(variantNamed(variant), *bodyFromFile(pathArgument(path)).body);
            },
            py::arg("path"), py::arg("variant") = "jellona", "A scene of the body of a mesh file.")
        .def("step", &step, py::arg("n") = 1, py::arg("threads") = py::none(),
             R"(n steps (0.05 model time units each), without the GIL (Ctrl+C is seen every 256 steps).
threads: None steps as `wobble run` does without --threads (one thread), or this many; any
count gives the same bits. After each step the playground's guard judges the world: when it
finds it broken, BlowUp (a FloatingPointError naming the settings to lower), or with
on_fault = "flag" no more steps and False (fault says why). True when every step was taken.)")
        .def_property(
            "on_fault", [](Session& s) { return s.onFault() == OnFault::Raise ? "raise" : "flag"; },
            [](Session& s, const std::string& mode) {
                // The mode is checked before the lock, so a bad value does not wait on a stepping
                // thread.
                if (mode != "raise" && mode != "flag")
                    throw InputError("on_fault: expected 'raise' or 'flag', got '" + mode + "'");
                auto lock = lockScene(s);
                s.setOnFault(mode == "raise" ? OnFault::Raise : OnFault::Flag);
            },
            "What the guard's verdict does: 'raise' (BlowUp, the default) or 'flag' (fault says it, step stops).")
        .def_property_readonly("fault", locked([](Session& s) -> std::optional<std::string> {
                                   // An empty fault text means the guard has not stopped the
                                   // world, shown as None.
                                   if (s.fault().empty()) return std::nullopt;
                                   return s.fault();
                               }),
                               "The guard's message once it stopped the world, else None.")
        .def_property_readonly("ledger", locked([](Session& s) {
                                   // Reading the ledger turns it on when off, so a Scene's first
                                   // read shows a count just started.
                                   wantLedger(s);
                                   return ledgerDict(s.world());
                               }),
                               R"(The energy ledger after the last step, by term: the energies now (kinetic, spring,
gravity, gas, outside, total), where energy went since the start (drag, floor, contacts,
escaped, outside_rule, lost; pumped, user and programs put in) and the drift. A Scene counts it from
the first time it is asked for; a World from its start, as `wobble run --trace` does.)")
        .def("trace", locked([](Session& s) {
                 wantLedger(s);
                 return traceRow(s);
             }),
             "The row `wobble run --trace` writes for the step now, by column name.")
        .def("run", &runRecording, py::arg("n"), py::arg("columns"),
             R"(n steps as step(n) takes them, recording the trace's columns named in `columns` after
each: a dict of NumPy arrays (float64; 'step' int64) of the steps taken.)")
        .def("snapshot", locked([](Session& s) { return s.snapshot(); }),
             "The whole state now, to the bit, as the playground's rewind keeps it; restore() goes back to it.")
        .def(
            "restore",
            [](Session& s, const Snapshot& snap) {
                // restore runs under the scene lock, so it cannot interleave with a step in
                // another thread.
                auto lock = lockScene(s);
                s.restore(snap);
            },
            py::arg("snapshot"),
            "Back to a snapshot of this scene (or a copy): stepping on gives the bits it gave then.")
        .def("__copy__", [](Session& s) { return copyOf<Session>(s); })
        .def(
            "__deepcopy__", [](Session& s, const py::object&) { return copyOf<Session>(s); }, py::arg("memo"))
        .def(
            "__getstate__", [](Session& s) { return pickled(s); },
            "What pickle keeps of the scene: what it was made of and its state to the bit.")
        .def(
            "__setstate__", [](const py::handle& self, const py::handle& state) { setState<Session>(self, state); },
            py::arg("state"), "The scene of a pickled state; ValueError when the state is not one pickle gave.")
        .def(
            "key",
            [](Session& s, const std::string& key) {
                // Each key goes through Session::key under the lock; takesKey gives which keys
                // keys() marks as taken.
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
                // The target is read and checked before the lock, so a bad target fails without
                // waiting on another thread.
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
                // Without at, the ball goes where the g key drops it; with at, the point is
                // checked before the lock is taken.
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
                // The material change runs under the scene lock, as every other change here does.
                auto lock = lockScene(s);
                s.setMaterial(name, value);
            },
            py::arg("name"), py::arg("value"),
            "Builds the body again with a material value changed, from its start; other settings stay.")
        .def("state_text", locked([](Session& s) { return stateText(s.world()); }),
             "The state as `wobble run --state` writes it, byte for byte.")
        .def("render", &picture, py::arg("width") = 640, py::arg("height") = 480, py::arg("eye") = py::none(),
             py::arg("target") = py::none(), py::arg("fov") = py::none(),
             R"(A picture of the scene, uint8 (height, width, 3), drawn offscreen (no display needed).
Seen through the scene's camera, or from `eye` towards `target` (x, y, z in model units) with a
field of view of `fov` degrees (1 to 170), each left out the camera's.)");
    return scene;
}

/// A Scene's arrays and values, read (and some written) under its lock.
void bindSceneState(py::class_<Session>& scene) {
    // Every getter below goes through locked, so it reads the world under the scene lock.
    scene
        .def_property(
            "positions", locked([](Session& s) { return nodeField(s.world(), &Node::position); }),
            [](Session& s, const py::object& a) { setNodeField(s, a, &Node::position, "positions"); },
            R"(Node positions, float32 (N, 3), a read-only copy. Set from an (N, 3) float array of finite
numbers (ValueError otherwise); pinned nodes' rows must stay as they are.)")
        .def_property(
            "velocities", locked([](Session& s) { return nodeField(s.world(), &Node::velocity); }),
            [](Session& s, const py::object& a) { setNodeField(s, a, &Node::velocity, "velocities"); },
            "Node velocities, float32 (N, 3), a read-only copy; set as positions.")
        .def_property_readonly("forces", locked([](Session& s) { return nodeField(s.world(), &Node::force); }),
                               "The forces of the last step on each node, float32 (N, 3), a read-only copy.")
        .def_property_readonly("pinned", locked([](Session& s) { return pinnedArray(s.world().body()); }),
                               "Nodes that never move, bool (N,).")
        .def_property_readonly("triangles", locked([](Session& s) { return facesArray(s.world().body()); }),
                               "Triangles, int32 (T, 3), corners counter-clockwise seen from outside.")
        .def_property_readonly("balls", locked([](Session& s) { return balls(s.world()); }),
                               "Balls, float32 (B, 4): x y z radius; in the mesh scene the heavy ball.")
        .def_property_readonly("ball_table", locked([](Session& s) { return ballTable(s.world()); }),
                               R"(The balls as arrays: id, int32 (B,): each ball's number, kept while it lives (through
steps, snapshots, copies and pickles; the balls are numbered in the order they came, and a
ball that leaves gives its row to the last, not its number); position and velocity (B, 3),
radius (B,).)")
        .def_property_readonly("ball_ids", locked([](Session& s) { return py::object(ballTable(s.world())["id"]); }),
                               "Each ball's id, int32 (B,), in the rows of balls and ball_table.")
        .def_property_readonly("volume", locked([](Session& s) { return s.world().volume; }),
                               "The enclosed volume (of the last step).")
        .def_property_readonly("pressure", locked([](Session& s) { return s.world().insidePressure(); }),
                               "The gas pressure inside the body.")
        .def_property_readonly("inflate_factor", locked([](Session& s) { return s.world().pressure; }),
                               "The inflate ramp's factor (the 'inflate' column of `wobble run --trace`).")
        .def_property_readonly("inflating", locked([](Session& s) { return s.world().inflating; }),
                               "Which way the inflate ramp moves (the a key turns it).")
        .def_property_readonly("kinetic_energy", locked([](Session& s) { return s.world().kineticEnergy(); }),
                               "The kinetic energy of the body's nodes (not the balls').")
        .def_property_readonly("steps", locked([](Session& s) { return s.steps(); }),
                               "Steps done since the scene was made or reset.")
        .def_property_readonly("node_count", locked([](Session& s) { return s.world().nodeCount(); }), "Nodes.")
        .def_property_readonly("held", locked([](Session& s) -> std::optional<int> {
                                   // A negative held node means nothing is held, shown as None.
                                   if (s.hold().node < 0) return std::nullopt;
                                   return s.hold().node;
                               }),
                               "The node the grab spring holds, or None.")
        .def_property_readonly("material", locked([](Session& s) { return materialDict(s.world().body().material); }),
                               "The body's material values by name.")
        .def_property_readonly("body", locked([](Session& s) {
                                   MadeBody made;
                                   // A new MadeBody named "scene" with no text and no node
                                   // numbers, so its mesh_text is written from the body and
                                   // node_numbers is empty.
                                   made.body = std::make_shared<const Body>(s.world().body());
                                   made.name = "scene";
                                   return PyBody{made};
                               }),
                               "The body the scene runs (as built, with its material now).")
        .def_property(
            "variant", locked([](Session& s) { return std::string(s.world().variant().name); }),
            [](Session& s, const std::string& name) {
                // The variant is looked up by name before the lock is taken.
                const SceneVariant& variant = variantNamed(name);
                auto lock = lockScene(s);
                s.setVariant(variant);
            },
            "'jellona' or 'mesh'; setting it starts the same body in the other scene.")
        .def("__repr__", [](Session& s) {
            auto lock = lockScene(s);
            const World& w = s.world();
            // The mesh scene's heavy ball counts as one ball.
            const int balls = w.variant().ballKind == BallKind::Heavy ? 1 : w.ballCount();
            return "<wobbleton.Scene " + std::string(w.variant().name) + ": " + std::to_string(w.nodeCount()) +
                   " nodes, " + std::to_string(balls) + " balls, step " + std::to_string(s.steps()) + ">";
        });
}

/// World: a scene file's world, everything a Scene does and per body.
void bindWorld(py::module_& m) {
    // World derives from Scene in Python as well, so every Scene method and property applies;
    // those defined here add to them or replace them.
    py::class_<WorldSession, Session>(m, "World",
                                      R"(The world of a scene file: its bodies, obstacles, balls and settings,
run as `wobble run --scene FILE` runs it; everything a Scene does, and per body.)")
        // Not a Scene's constructor: a world comes from a scene file.
        .def(py::init([](const py::args&, const py::kwargs&) -> WorldSession* {
                 // The constructor exists only to refuse: any arguments give a TypeError pointing
                 // to from_scene.
                 throw py::type_error("a World is made by World.from_scene(path or dict), not World(...)");
             }),
             "Refused: a World is made by World.from_scene.")
        .def_static("from_scene", &worldOf, py::arg("scene"), py::arg("folder") = py::none(),
                    py::arg("on_fault") = "raise", py::arg("ledger") = true,
                    R"(The world of a scene file (str or os.PathLike), or of a dict of its keys ({"world": {...},
"camera": {...}, "body": [{...}, ...], "obstacle": [...], "ball": [...]}) whose mesh files are
found from `folder` (default: the working directory). OSError when a file cannot be read,
ValueError ("FILE:LINE: what") when it is no scene; on_fault: 'raise' or 'flag' (see step);
ledger: count the energy ledger from the start (False: the steps cost what `wobble run`
without --trace takes, and the ledger counts from when it is first asked for).)")
        .def_property_readonly("bodies", locked([](Session& s) { return bodiesList(s.world()); }),
                               R"(Each body in the scene file's order: its mesh, its nodes' and faces' place in the
stacked arrays, its placement, gas, volume, inside pressure, torn_at and material.)")
        .def_property_readonly("obstacles", locked([](Session& s) { return obstaclesList(s.world()); }),
                               "Each obstacle: shape, center (at the start), center_now, size, tilt, velocity, stop.")
        .def_property_readonly("body_index", locked([](Session& s) { return bodyIndex(s.world()); }),
                               "The body of each row of the stacked arrays (positions, velocities), int32 (N,).")
        .def(
            "positions_of",
            [](Session& s, int b) {
                // The body index is checked inside bodyField, under the scene lock.
                auto lock = lockScene(s);
                return bodyField(s.world(), b, &Node::position);
            },
            py::arg("body"), "Body `body`'s node positions, float32 (n, 3).")
        .def(
            "velocities_of",
            [](Session& s, int b) {
                auto lock = lockScene(s);
                return bodyField(s.world(), b, &Node::velocity);
            },
            py::arg("body"), "Body `body`'s node velocities, float32 (n, 3).")
        .def(
            "faces_of",
            [](Session& s, int b) {
                auto lock = lockScene(s);
                return bodyFaces(s.world(), b);
            },
            py::arg("body"), "Body `body`'s triangles in its own node numbers, int32 (t, 3).")
        .def_property_readonly("friction", locked([](Session& s) { return s.world().friction(); }),
                               "Coulomb friction at the floor, the obstacles and between bodies.")
        .def_property_readonly("time", locked([](Session& s) { return s.world().time(); }),
                               "Model time since the start.")
        .def_property_readonly("name", locked([](Session& s) { return s.scene()->name; }), "The scene file.")
        .def_property_readonly("camera", locked([](Session& s) -> py::object {
                                   // c.given is false when the file had no [camera] table, shown
                                   // as None.
                                   const ScenePlan::CameraEntry& c = s.scene()->plan.camera;
                                   if (!c.given) return py::none();
                                   return py::dict(py::arg("distance") = c.distance, py::arg("height") = c.height,
                                                   py::arg("angle") = c.angle);
                               }),
                               "The scene file's [camera] (model units, degrees), or None: the programs' camera.")
        .def_property_readonly("settle", locked([](Session& s) { return s.scene()->plan.settle; }),
                               "Steps the bodies settle for before step 0, stopped after them.")
        .def_property_readonly("scene_text", locked([](Session& s) { return sceneText(s.scene()->plan); }),
                               "The scene as a scene file's text.")
        .def("__copy__", [](WorldSession& s) { return copyOf<WorldSession>(s); })
        .def(
            "__deepcopy__", [](WorldSession& s, const py::object&) { return copyOf<WorldSession>(s); }, py::arg("memo"))
        .def(
            "__getstate__", [](WorldSession& s) { return pickled(s); },
            "What pickle keeps of the world: its scene file's text and its state to the bit.")
        .def(
            "__setstate__",
            [](const py::handle& self, const py::handle& state) { setState<WorldSession>(self, state); },
            py::arg("state"), "The world of a pickled state; ValueError when the state is not one pickle gave.")
        .def("__repr__", [](WorldSession& s) {
            // The repr counts the heavy ball as one ball, as Scene's repr does.
            auto lock = lockScene(s);
            const World& w = s.world();
            const int balls = w.variant().ballKind == BallKind::Heavy ? 1 : w.ballCount();
            return "<wobbleton.World " + s.scene()->name + ": " + std::to_string(w.bodyCount()) + " bodies, " +
                   std::to_string(w.nodeCount()) + " nodes, " + std::to_string(w.obstacles().size()) + " obstacles, " +
                   std::to_string(balls) + " balls, step " + std::to_string(s.steps()) + ">";
        });
}

/// The user's tables: settings, keys and material values.
void bindTables(py::module_& m) {
    m.def(
        "settings",
        [] {
            py::list out;
            // oldName may be null, shown as an empty text.
            for (const playground::Setting& s : playground::settingTable())
                out.append(py::dict(py::arg("name") = s.name, py::arg("old_name") = s.oldName ? s.oldName : "",
                                    py::arg("unit") = s.unit, py::arg("help") = s.help, py::arg("low") = s.low,
                                    py::arg("high") = s.high, py::arg("times_body_gas") = s.timesBodyGas,
                                    py::arg("whole") = s.whole, py::arg("switch") = s.isSwitch));
            return out;
        },
        R"(The settings scene.set and scene.get take, with their words and the sliders' range (low to
high; a slider whose times_body_gas is not 0 reaches that many times the body's own gas
instead of high). set refuses only what the simulation cannot take, not what is past a slider.)");
    m.def(
        "keys",
        [] {
            py::list out;
            // scene is takesKey's verdict on each row.
            for (const playground::KeyRow& k : playground::keyTable())
                out.append(py::dict(py::arg("key") = k.name, py::arg("help") = k.help, py::arg("scene") = takesKey(k)));
            return out;
        },
        R"(The playground's key table; scene is whether scene.key takes it (the world's, the display's and
the camera's keys, backspace and '.'), not the playground's clock's or its window's.)");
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

}  // namespace

PYBIND11_MODULE(_wobbleton, m) {
    m.doc() = R"(Wobbleton, the soft-body simulator, from Python.

A Body is what a mesh file describes; a Scene runs one, as `wobble run` and the
playground do: scene.step(n), scene.key("g"), scene.set("gas", 12), its state as
NumPy arrays, its `wobble run --state` text and offscreen pictures. Bad input
raises ValueError, a file that cannot be read OSError, with the message the
command-line tool gives. See docs/python.md.)";

    m.attr("__version__") = WOBBLE_VERSION;

    // Errors are bound first so their translator is registered; Scene is bound before World, as
    // pybind11 needs a base class registered before a class derived from it.
    bindErrors(m);
    bindBodies(m);
    // bindScene returns the class so bindSceneState can add the state properties to the same
    // Scene.
    py::class_<Session> scene = bindScene(m);
    bindSceneState(scene);
    bindWorld(m);
    bindTables(m);

    // Their __setstate__ checks the state on whatever object it is called.
    makeOrdinaryMethod(m.attr("Scene"), "__setstate__");
    makeOrdinaryMethod(m.attr("World"), "__setstate__");
    // addTextSignatures runs last, after every class and function is bound.
    addTextSignatures(m);
}
