// QorZip: packs the files a file-list control shows into one ZIP archive beside their folder,
// through the Zip DLL. Comprimir answers false on every failure, without a message.
#pragma once

#include "qor/core/Dispatch.h"
#include "qor/platform/fs/FileListBox.h"

namespace qor {

class QorZip : public Object {
 public:
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  /// Archives the control's files into <its folder>.zip. False, with nothing else done, when
  /// `fListBox` is not a file-list control; false on any later failure (the application
  /// folder or the control's folder cannot be made current, more than 1,001 names, a name
  /// outside the system code page, the DLL cannot be loaded). True once the DLL was called,
  /// whatever it answered. Leaves the control's folder as the process's current folder.
  bool Comprimir(const ObjectPtr& fListBox);

  struct Outcome {
    Text archive;   // the archive's path
    int dllResult;  // what ZpArchive answered (ZipResult)
  };
  /// The same steps, raising the failure instead of answering false (for the tool).
  static Outcome ArchiveFileList(platform::FileListBox& fListBox);
};

}  // namespace qor
