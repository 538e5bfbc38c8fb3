// `qorbasic zip FOLDER [--pattern P]`: packs a folder's files into FOLDER.zip beside it and
// prints the archive's path.
#include <iostream>
#include <memory>

#include "Command.h"
#include "qor/archive/QorZip.h"
#include "qor/core/Registry.h"
#include "qor/platform/fs/FileListBox.h"
#include "qor/platform/zipdll/ZipDll.h"

namespace qor::tool {

class ZipCommand : public Command {
 public:
  const char* Name() const override { return "zip"; }
  const char* Summary() const override { return "Pack a folder's files into FOLDER.zip beside it"; }
  void Configure(CLI::App& sub) override {
    sub.add_option("folder", folder_, "Folder whose files are packed")->required();
    sub.add_option("--pattern", pattern_, "Files to pack: wildcard patterns separated by ';' (default *.*)");
  }
  int Run() override {
    // The application folder is the one a file-system object loads from the stored setting.
    Registry::Implicit("QorSistemaArchivos");
    auto box = std::make_shared<platform::FileListBox>();
    box->SetPattern(FromUtf8(pattern_));
    box->SetPath(FromUtf8(folder_));
    QorZip::Outcome outcome = QorZip::ArchiveFileList(*box);
    if (outcome.dllResult == kZipNothingToDo) {
      throw ErrorInfo(err::kFileNotFound, u"No hay archivos que comprimir en " + box->Path());
    }
    if (outcome.dllResult != kZipOk) {
      throw ErrorInfo(err::kPathFileAccess,
                      u"No se pudo crear " + outcome.archive + u" (código " + NumberText(outcome.dllResult) + u")");
    }
    std::cout << ToUtf8(outcome.archive) << '\n';
    return 0;
  }

 private:
  std::string folder_;
  std::string pattern_ = "*.*";
};

QOR_TOOL_COMMAND(ZipCommand);

}  // namespace qor::tool
