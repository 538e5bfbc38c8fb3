// The library's public classes, in type-library order. A new class is one line in Classes.cpp.
#pragma once

namespace qor {

/// Adds every public class to the registry (repeating it adds nothing).
void RegisterLibraryClasses();

}  // namespace qor
