/*
 * Builds the two Python exception classes from a snippet of Python source and raises them from
 * C++. ErrorInfo and std::bad_alloc that leave a bound function pass through a registered
 * translator and become QorError, while RaiseNoAttribute raises QorAttributeError directly. Both
 * ways use the class pointers that InitErrors fills, so it has to run before either.
 */
#include "errors.h"

#include <pybind11/eval.h>

#include "qor/core/runtime/ErrorInfo.h"
#include "values.h"

namespace qor::python {

namespace {

PyObject* g_error = nullptr;            // qorbasic.QorError
PyObject* g_attribute_error = nullptr;  // qorbasic.QorAttributeError

constexpr const char* kClasses = R"(
class QorError(Exception):
    """A failure of the library: its number and its description."""

    def __init__(self, number, description):
        super().__init__(number, description)
        self.number = number
        self.description = description

    def __str__(self):
        return f"{self.number}: {self.description}"


class QorAttributeError(QorError, AttributeError):
    """An object has no member of that name (error 438)."""
)";

void SetError(PyObject* type, int32_t number, const Text& description) {
  // Python calls the class with the tuple's items as its arguments, so number and description
  // arrive as two parameters of __init__.
  py::tuple args = py::make_tuple(number, FromText(description));
  PyErr_SetObject(type, args.ptr());
}

}  // namespace

void InitErrors(py::module_& m) {
  py::dict scope;
  scope["__name__"] = "qorbasic";
  scope["__builtins__"] = py::module_::import("builtins");
  py::exec(kClasses, scope, scope);
  g_error = scope["QorError"].ptr();
  g_attribute_error = scope["QorAttributeError"].ptr();
  // The scope dict gives up its references when the function returns; the raw pointers need their
  // own.
  Py_INCREF(g_error);
  Py_INCREF(g_attribute_error);
  m.attr("QorError") = scope["QorError"];
  m.attr("QorAttributeError") = scope["QorAttributeError"];
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const ErrorInfo& e) {
      SetError(g_error, e.Number(), e.Description());
    } catch (const std::bad_alloc&) {
      SetError(g_error, err::kOutOfMemory, StandardDescription(err::kOutOfMemory));
    }
  });
}

void RaiseNoAttribute(const std::string& className, const std::string& member) {
  SetError(g_attribute_error, err::kNoSuchMember,
           StandardDescription(err::kNoSuchMember) + u": " + FromUtf8(className) + u"." + FromUtf8(member));
  throw py::error_already_set();
}

}  // namespace qor::python
