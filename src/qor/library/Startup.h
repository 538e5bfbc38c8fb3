// The start of the library: the one place that joins the layers below it.
#pragma once

#include "qor/core/runtime/Export.h"

namespace qor {

/// Registers every public class, hands the icon reader the PNG decoder, makes the prompt
/// service QOR_PROMPT names the default (the non-interactive one when it names none; see
/// library/Prompts.h) and takes the process's regional settings from the user's locale. Runs once per process however
/// often it is called; the shared library calls it when it is loaded, a program linking the static one calls it first.
QOR_API void StartLibrary();

}  // namespace qor
