/*
 * Makes a uniquely named folder with mkdtemp when constructed and deletes its tree when destroyed,
 * ignoring deletion errors.
 */
#include "TempDir.h"

#include <stdlib.h>

#include <stdexcept>

namespace qor::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qortest-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace qor::test
