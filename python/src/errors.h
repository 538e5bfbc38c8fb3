// The library's failures as Python exceptions: qorbasic.QorError(number, description), and
// QorAttributeError (a QorError that is also an AttributeError) for an unknown member.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace qor::python {

namespace py = pybind11;

/// Makes the exception classes and turns every ErrorInfo leaving a call into QorError.
void InitErrors(py::module_& m);

/// Raises QorAttributeError (438) for a member the class does not have.
[[noreturn]] void RaiseNoAttribute(const std::string& className, const std::string& member);

}  // namespace qor::python
