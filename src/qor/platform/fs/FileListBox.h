// fListBox: the file-list control: a folder, a pattern and the names of the files
// in that folder that match it. Private: the library and the forms hand it out.
#pragma once

#include <vector>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"

namespace qor::platform {

/// Setting `Path` to something that is not a folder raises 76 and keeps the old list.
class QOR_API FileListBox : public Object {
 public:
  /// The class's member table: its name, identifiers and members, as late binding sees them.
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  /// Starts on the current folder with the pattern "*.*".
  FileListBox();

  /// The folder shown, in full, without a trailing separator (the root is "/").
  const Text& Path() const { return path_; }
  /// Shows `folder` (error 76 when it is not one, keeping the old list).
  void SetPath(TextView folder);
  /// One or more wildcard patterns separated by ";" ("*.png;*.jpg").
  const Text& Pattern() const { return pattern_; }
  /// Lists the names that match `pattern` anew.
  void SetPattern(TextView pattern);

  /// The number of names listed.
  int32_t ListCount() const { return static_cast<int32_t>(names_.size()); }
  /// The name at a position from 0; empty text outside 0..ListCount-1.
  Text List(int32_t index) const;
  /// Reads the folder again.
  void Refresh();

 private:
  std::vector<Text> ReadNames(const Text& folder) const;

  Text path_;
  Text pattern_ = u"*.*";
  std::vector<Text> names_;
};

}  // namespace qor::platform
