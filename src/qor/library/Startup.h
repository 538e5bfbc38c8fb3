// The start of the library: the one place that joins the layers below it.
#pragma once

#include "qor/core/runtime/Export.h"

QOR_API_BEGIN

namespace qor {

/// Registers every public class, hands the icon reader the PNG decoder, makes the terminal
/// prompt the default service where a terminal is attached and takes the process's regional
/// settings from the user's locale. Runs once per process however often it is called; the
/// shared library calls it when it is loaded, a program linking the static one calls it first.
void StartLibrary();

}  // namespace qor

QOR_API_END
