// The native module qorbasic._native: the library's classes, values, errors, prompts and
// pictures. The package qorbasic (qorbasic/__init__.py) re-exports it.
#include <pybind11/pybind11.h>

#include "errors.h"
#include "objects.h"
#include "pictures.h"
#include "prompt.h"
#include "qor/library/ScriptClasses.h"
#include "qor/library/Startup.h"
#include "qorbasic/version.h"
#include "values.h"

PYBIND11_MODULE(_native, m) {
  qor::StartLibrary();
  qor::RegisterScriptClasses();  // forms, picture boxes and file lists, as the automation host has
  m.doc() = "The qorbasic library in process: its classes, values, errors, prompts and pictures.";
  m.attr("__version__") = QORBASIC_VERSION_STRING;
  qor::python::InitErrors(m);
  qor::python::InitValues(m);
  qor::python::InitObjects(m);
  qor::python::InitPrompt(m);
  qor::python::InitPictures(m);
}
