// QorZip: packs the files a file-list control shows into one ZIP archive beside their folder,
// through the Zip DLL. Comprimir answers false on every failure, without a message.
#pragma once

#include <string>
#include <vector>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"
#include "qor/platform/fs/FileListBox.h"

namespace qor {

/// Packs a file-list control's files into one ZIP archive. Comprimir answers false on every
/// failure; ArchiveFileList raises it instead.
class QOR_API QorZip : public Object {
 public:
  /// The class's member table: its name, identifiers and members, as late binding sees them.
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  /// Archives the control's files into `<its folder>.zip`. False, with nothing else done, when
  /// `fListBox` is not a file-list control; false on any later failure (the application
  /// folder or the control's folder cannot be made current, more than 1,001 names, a name
  /// outside the system code page, the DLL cannot be loaded, or the DLL answered a failure and
  /// wrote nothing: a listed file gone, an archive that cannot be read or written). True when
  /// the archive was written or updated, and for an empty control. Leaves the control's folder
  /// as the process's current folder.
  bool Comprimir(const ObjectPtr& fListBox);
  /// What the DLL said during the last Comprimir (why it failed, links left out), in order.
  const std::vector<std::string>& Messages() const { return messages_; }

  /// What ArchiveFileList did.
  struct Outcome {
    Text archive;               ///< the archive's path
    int dllResult = 0;          ///< what ZpArchive answered (ZipResult)
    std::vector<Text> leftOut;  ///< names not handed over (Request::packTheRest)
  };
  /// What receives the DLL's messages: the text and its length; answers 0. (The DLL's own
  /// routine type, spelt here so this header needs none of the DLL's.)
  using MessageRoutine = int (*)(const char* text, unsigned long length);
  /// How the tool asks for more than Comprimir does; the defaults are Comprimir's.
  struct Request {
    bool recurse = false;              ///< the folder's subfolders too, each whole, with relative names
    bool fresh = false;                ///< a new archive, put in place once complete, instead of an update
    MessageRoutine message = nullptr;  ///< what the DLL says (left-out links...); null: kept in Messages
    bool packTheRest = false;          ///< a name outside the code page is left out (in Outcome) instead of failing
  };
  /// The same steps for the tool, raising what fails before the DLL runs: 6 for more than
  /// 32,767 listed files, 9 for more than 1,001 names, 52 for a name outside the system code
  /// page (unless `packTheRest`), the error of a folder that cannot be made current or of a DLL
  /// that cannot be loaded. The DLL's own answer is Outcome::dllResult, not raised.
  static Outcome ArchiveFileList(platform::FileListBox& fListBox, const Request& request);
  /// ArchiveFileList with Comprimir's request.
  static Outcome ArchiveFileList(platform::FileListBox& fListBox) { return ArchiveFileList(fListBox, Request{}); }

 private:
  std::vector<std::string> messages_;
};

}  // namespace qor
