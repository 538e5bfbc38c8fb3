// Shared libraries loaded at run time, and the location of the library's own file.
#pragma once

#include <string>
#include <vector>

#include "qor/core/value/Text.h"

namespace qor::platform {

/// A loaded shared library; it stays loaded for the life of the process.
class SharedLibrary {
 public:
  /// Loads `fileName` from the first folder of `folders` that holds it (the system's search
  /// is not used: helpers are the library's own files). Error 75 naming the file when the first
  /// one found is writable by someone other than its owner or held in such a folder (see
  /// WhyUntrusted); error 53 ("No se encontró el archivo: <name>") when none loads.
  static SharedLibrary Load(const std::string& fileName, const std::vector<std::string>& folders);

  /// The address of an exported function; error 453 when the library has none of that name.
  void* Symbol(const char* name) const;
  const std::string& FileName() const { return fileName_; }

 private:
  SharedLibrary(void* handle, std::string fileName) : handle_(handle), fileName_(std::move(fileName)) {}
  void* handle_;
  std::string fileName_;
};

/// The folder that holds the library's own file (the shared library, or the program the
/// library is linked into), without a trailing separator.
Text OwnLibraryFolder();

/// The folder that holds the running program.
std::string ProgramFolder();

}  // namespace qor::platform
