// The library's public classes, in type-library order. A new class is one line in Classes.cpp.
#pragma once

namespace qor {

/// Adds every public class to the registry (repeating it adds nothing), then the private
/// platform classes a script meets (forms, controls, picture boxes, pictures, file lists, collections).
void RegisterLibraryClasses();

}  // namespace qor
