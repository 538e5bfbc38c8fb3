// Pictures in Python: load_picture, encode_jpeg, the BMP and luminance steps of convert, and
// the pixels of a 24-bit cImage as a strided buffer (NumPy reads and writes them in place).
#pragma once

#include <pybind11/pybind11.h>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/automation/Object.h"

namespace qor::python {

namespace py = pybind11;

/// Registers the picture functions.
void InitPictures(py::module_& m);

/// Gives the wrapper type the buffer protocol over a cImage's pixels (height × width × 3,
/// uint8, RGB). Other objects, and images other than 24 bits, refuse with BufferError.
void EnablePixelBuffer(py::handle wrapper_type, const ObjectPtr* (*unwrap)(PyObject*));

/// Raises BufferError when `member` would replace the pixel memory of an object whose pixels
/// a buffer (a NumPy array) still holds.
void CheckPixelsNotExported(const Object& object, const Member& member);

}  // namespace qor::python
