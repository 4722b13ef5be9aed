#include "python/Signatures.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace py = pybind11;

namespace wobbleton {
namespace {

/// The record pybind11 keeps of a function it made, or null for any other object.
py::detail::function_record* recordOf(py::handle f) {
    if (!f || !PyCFunction_Check(f.ptr())) return nullptr;
    PyObject* self = PyCFunction_GET_SELF(f.ptr());
    if (!self || !PyCapsule_CheckExact(self)) return nullptr;
    // pybind11 names its capsules from one version of its internals on; before, they have no name.
    const char* name = PyCapsule_GetName(self);
    const char* ours = py::detail::get_function_record_capsule_name();
    if ((name == nullptr) != (ours == nullptr) || (name && std::strcmp(name, ours) != 0)) return nullptr;
    return static_cast<py::detail::function_record*>(PyCapsule_GetPointer(self, name));
}

/// The parameters of `rec` as Python spells them: "self, n=1, threads=None".
/// An overloaded function has no one list: its own words say them.
std::string parameters(const py::detail::function_record& rec) {
    if (rec.next) return rec.is_method ? "self, *args, **kwargs" : "*args, **kwargs";
    std::string out;
    auto add = [&out](const std::string& word) { out += (out.empty() ? "" : ", ") + word; };
    for (std::size_t i = 0; i < rec.nargs; ++i) {
        if (i > 0 && i == rec.nargs_pos_only) add("/");
        if (i == rec.nargs_pos && !rec.has_args) add("*");
        if (rec.has_args && i == rec.nargs_pos) {
            add("*args");
            continue;
        }
        if (rec.has_kwargs && i + 1 == rec.nargs) {
            add("**kwargs");
            continue;
        }
        // As pybind11's own docstring names them: a method's first is self.
        const bool named = i < rec.args.size() && rec.args[i].name;
        std::string word = named ? rec.args[i].name : i == 0 && rec.is_method ? "self" : "arg" + std::to_string(i);
        if (i < rec.args.size() && rec.args[i].descr) word += std::string("=") + rec.args[i].descr;
        add(word);
    }
    return out;
}

/// Puts "name(PARAMETERS)\n--\n\n" at the head of the function's C-level
/// docstring; returns the parameters.
std::string sign(py::handle f) {
    py::detail::function_record* rec = recordOf(f);
    if (!rec) return {};
    PyMethodDef* def = reinterpret_cast<PyCFunctionObject*>(f.ptr())->m_ml;
    if (!def || !def->ml_name) return {};
    const std::string params = parameters(*rec);
    const std::string doc = std::string(def->ml_name) + "(" + params + ")\n--\n\n" + (def->ml_doc ? def->ml_doc : "");
    // pybind11 made the docstring with strdup and frees it the same way.
    std::free(const_cast<char*>(def->ml_doc));
    def->ml_doc = strdup(doc.c_str());
    return params;
}

/// The function a class's attribute wraps: a method's, a static method's.
py::handle functionOf(py::handle attribute) {
    if (PyInstanceMethod_Check(attribute.ptr())) return PyInstanceMethod_GET_FUNCTION(attribute.ptr());
    if (py::isinstance(attribute, py::module_::import("builtins").attr("staticmethod")))
        return attribute.attr("__func__");
    return attribute;
}

void signClass(py::handle cls) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    std::string init;
    // A copy of the class dict: its own (a mapping proxy) is read-only.
    for (const auto& [name, attribute] : py::dict(cls.attr("__dict__"))) {
        const std::string params = sign(functionOf(attribute));
        if (name.cast<std::string>() == "__init__") init = params;
    }
    if (init.empty()) return;
    // The class's own text signature, read by inspect.signature(cls): the
    // constructor's without self. A heap type's __doc__ is its dict's, as it was.
    const std::string withoutSelf = init == "self" ? "" : init.substr(init.find(", ") + 2);
    const char* dot = std::strrchr(type->tp_name, '.');
    const std::string doc = std::string(dot ? dot + 1 : type->tp_name) + "(" + withoutSelf + ")\n--\n\n" +
                            (type->tp_doc ? type->tp_doc : "");
    char* copy = static_cast<char*>(PyObject_Malloc(doc.size() + 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, doc.c_str(), doc.size() + 1);
    PyObject_Free(const_cast<char*>(type->tp_doc));
    type->tp_doc = copy;
}

}  // namespace

void makeOrdinaryMethod(py::handle cls, const char* name) {
    const py::object method = cls.attr(name);
    py::detail::function_record* rec = recordOf(functionOf(method));
    if (!rec) throw std::logic_error(std::string("makeOrdinaryMethod: ") + name + " is not a bound method");
    for (; rec; rec = rec->next) rec->is_constructor = false;
}

void addTextSignatures(py::module_& module) {
    for (const auto& [name, value] : py::reinterpret_borrow<py::dict>(module.attr("__dict__"))) {
        if (PyType_Check(value.ptr()) && py::detail::get_type_info(reinterpret_cast<PyTypeObject*>(value.ptr())))
            signClass(value);
        else
            sign(value);
    }
}

}  // namespace wobbleton
