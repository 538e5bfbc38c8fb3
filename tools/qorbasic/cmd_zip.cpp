// `qorbasic zip FOLDER [--pattern P] [--recursive] [--fresh]`: packs a folder's files into
// FOLDER.zip beside it and prints the archive's path. What the archiver leaves out (links
// that lead outside the folder) it says on stderr.
#include <iostream>
#include <memory>
#include <string>

#include "Command.h"
#include "messages.h"
#include "qor/archive/QorZip.h"
#include "qor/core/automation/Registry.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/platform/fs/FileListBox.h"
#include "qor/platform/zipdll/ZipDll.h"

namespace qor::tool {

namespace {

// The archiver's messages, one per line on stderr. They name files and entries of an existing
// archive, which may hold any byte: control characters show as "?" (TerminalText).
int PrintMessage(const char* text, unsigned long length) {
  std::cerr << "qorbasic: " << TerminalText(FromUtf8(std::string_view(text, length))) << '\n';
  return 0;
}

}  // namespace

class ZipCommand : public Command {
 public:
  const char* Name() const override { return "zip"; }
  const char* Summary() const override {
    return Tr("Pack a folder's files into FOLDER.zip beside it (data that deflate does not shrink is stored)");
  }
  void Configure(CLI::App& sub) override {
    sub.add_option("folder", folder_, Tr("Folder whose files are packed"))->required();
    sub.add_option("--pattern", pattern_,
                   Tr("Top-level files to pack: wildcard patterns separated by ';' (default *.*)"));
    sub.add_flag("--recursive", recursive_,
                 Tr("Pack every subfolder too, whole, under names relative to FOLDER (hidden entries are left out)"));
    sub.add_flag("--fresh", fresh_,
                 Tr("Make a new archive, put in place once complete (default: update an existing FOLDER.zip)"));
  }
  std::string Subject() const override { return folder_; }
  int Run() override {
    // The application folder is the one a file-system object loads from the stored setting.
    Registry::Implicit("QorSistemaArchivos");
    auto box = std::make_shared<platform::FileListBox>();  // lists the current folder
    const Text pattern = FromUtf8(pattern_);
    if (pattern != box->Pattern()) box->SetPattern(pattern);  // which lists it again
    box->SetPath(FromUtf8(folder_));
    QorZip::Outcome outcome;
    try {
      outcome = QorZip::ArchiveFileList(*box, {recursive_, fresh_, &PrintMessage, true});
    } catch (const ErrorInfo& e) {
      if (e.Number() != err::kSubscriptOutOfRange) throw;
      // The archiver's one list holds at most this many names.
      Raise(e.Number(), e.Description() + u": " +
                            FromUtf8(Fmt(Tr("%s holds %d files; one archive takes at most %d"), folder_.c_str(),
                                         box->ListCount(), kZipMaxNames)));
    }
    if (outcome.dllResult == kZipNothingToDo) {
      Raise(err::kFileNotFound, StandardDescription(err::kFileNotFound) + u": " +
                                    FromUtf8(Fmt(Tr("no files to pack in %s"), ToUtf8(box->Path()).c_str())));
    }
    if (outcome.dllResult != kZipOk && outcome.dllResult != kZipPartial) {
      Raise(err::kPathFileAccess, StandardDescription(err::kPathFileAccess) + u": " +
                                      FromUtf8(Fmt(Tr("%s could not be made (code %d)"),
                                                   ToUtf8(outcome.archive).c_str(), outcome.dllResult)));
    }
    std::cout << ToUtf8(outcome.archive) << '\n';
    // The rest is packed; what was left out is named, and the exit says it.
    Text leftOut;
    for (const Text& name : outcome.leftOut) leftOut += (leftOut.empty() ? u"" : u", ") + name;
    if (!leftOut.empty() || outcome.dllResult == kZipPartial) {
      throw ErrorInfo(
          err::kBadFileName,
          StandardDescription(err::kBadFileName) + u": " +
              (leftOut.empty()
                   ? FromUtf8(Fmt(Tr("files of %s were left out for their names (see above)"), folder_.c_str()))
                   : FromUtf8(Fmt(Tr("files of %s left out, their names outside the code page: %s"), folder_.c_str(),
                                  ToUtf8(leftOut).c_str()))));
    }
    return 0;
  }

 private:
  std::string folder_;
  std::string pattern_ = "*.*";
  bool recursive_ = false;
  bool fresh_ = false;
};

QOR_TOOL_COMMAND(ZipCommand);

}  // namespace qor::tool
