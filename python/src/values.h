// Python values to Variants and back: the one conversion every call of the module goes through.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "qor/core/value/Variant.h"

namespace qor::python {

namespace py = pybind11;

/// The markers Python has no value for: the database null, an object variable holding no
/// object, and an error value (the missing marker among them).
struct NullType {};
struct NothingType {};
struct ErrorValue {
  int32_t code;
};

/// Registers the marker classes and the module's singletons (Null, Nothing, Missing) and
/// imports what the conversions use (datetime, decimal). Called once at import.
void InitValues(py::module_& m);

/// A Python value as a Variant. None is empty; int becomes a 32-bit integer, or a double
/// beyond that range (so a member wanting 16 or 32 bits raises the library's overflow);
/// Decimal becomes currency (error 6 outside its range); bytes-like objects a byte array in
/// one copy; lists and tuples arrays. Anything else is a type mismatch (error 13).
Variant ToVariant(py::handle value);
/// A Variant as a Python value (empty and Nothing become None, currency a Decimal with four
/// places, a date a datetime, a byte array bytes).
py::object FromVariant(const Variant& value);

std::vector<Variant> ToVariants(const py::args& args, size_t skip = 0);
py::list FromVariants(const std::vector<Variant>& values);

/// Text as a Python str and back (UTF-16, lone surrogates kept).
py::str FromText(TextView text);
Text ToText(py::handle str);

}  // namespace qor::python
