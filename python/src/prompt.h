// Prompts in Python: the library's messages go to a callable set by qorbasic.set_prompt.
#pragma once

#include <pybind11/pybind11.h>

namespace qor::python {

namespace py = pybind11;

/// Makes the non-interactive prompt every thread's default and registers set_prompt.
void InitPrompt(py::module_& m);

/// Raises the exception a prompt handler raised during the last call on this thread, if any.
void RaisePendingPromptError();

}  // namespace qor::python
