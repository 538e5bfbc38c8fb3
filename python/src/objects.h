// The library's objects in Python: one wrapper type whose attributes are the members of the
// object's class table, found by name without regard to case and called late-bound.
#pragma once

#include <pybind11/pybind11.h>

#include "qor/core/automation/Dispatch.h"

namespace qor::python {

namespace py = pybind11;

/// Registers the wrapper and member types, create, implicit, call, let, set, classes,
/// members and the stub text.
void InitObjects(py::module_& m);

/// A library object as its Python wrapper (a new wrapper holding a reference).
py::object WrapObject(ObjectPtr object);
/// The object a wrapper holds; null when `value` is not a wrapper.
const ObjectPtr* WrappedObject(py::handle value);

/// The member of a class by name, ignoring case (cached per spelling); null when absent.
const Member* FindMember(const ClassInfo& cls, const std::string& name);

}  // namespace qor::python
