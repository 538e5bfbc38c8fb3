#include "qor/archive/QorZip.h"

#include <memory>
#include <string>
#include <vector>

#include "qor/archive/ZipDllBinding.h"
#include "qor/core/Identifiers.h"
#include "qor/files/AppFolder.h"
#include "qor/platform/fs/FileOps.h"
#include "qor/platform/fs/Paths.h"

namespace qor {
namespace {

// The routines handed to the DLL: silent, no password, an empty comment, never cancel.
int SilentMessage(const char*, unsigned long) { return 0; }
int NoPassword(char*, int, const char*, const char*) { return 0; }
char* EmptyComment(char* buffer) {
  if (buffer) buffer[0] = '\0';
  return buffer;
}
int NoService(const char*, unsigned long) { return 0; }

// A text in the system code page; a character outside it would name another file.
std::string CodePageText(TextView text) {
  platform::CheckNoNul(text);  // a C string would end there and name another file
  bool ok = true;
  std::string bytes = ToCodePage(text, &ok);
  if (!ok) Raise(err::kBadFileName);
  return bytes;
}

}  // namespace

QorZip::Outcome QorZip::ArchiveFileList(platform::FileListBox& fListBox) {
  platform::SetCurrentFolder(files::AppFolder());

  ZipRoutines routines{&SilentMessage, &NoPassword, &EmptyComment, &NoService};
  ZipOptions options{};

  int32_t listed = fListBox.ListCount();
  if (listed > INT16_MAX) Raise(err::kOverflow);  // the control's count is 16-bit
  int16_t count = static_cast<int16_t>(listed);
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(count));
  auto names = std::make_unique<ZipNames>();
  for (int16_t i = 0; i < count; ++i) {
    if (i >= kZipMaxNames) Raise(err::kSubscriptOutOfRange);
    texts.push_back(CodePageText(fListBox.List(i)));
  }
  for (size_t i = 0; i < texts.size(); ++i) names->name[i] = texts[i].c_str();

  const archive::ZipDllFunctions& dll = archive::ZipDll();
  dll.init(&routines);
  dll.setOptions(&options);

  platform::SetCurrentFolder(fListBox.Path());
  Text archivePath = fListBox.Path() + u".zip";
  int result = dll.archive(count, CodePageText(archivePath).c_str(), names.get());
  return Outcome{archivePath, result};
}

// Neutral result.
bool QorZip::Comprimir(const ObjectPtr& fListBox) {
  auto box = std::dynamic_pointer_cast<platform::FileListBox>(fListBox);
  if (!box) return false;
  try {
    ArchiveFileList(*box);
    return true;
  } catch (const ErrorInfo&) {
    return false;
  }
}

const ClassInfo& QorZip::Info() {
  static const ClassInfo info =
      ClassBuilder<QorZip>("QorZip", ids::kQorZip, Instancing::Global)
          .Method("Comprimir", {Arg("fListBox")},
                  [](QorZip& z, CallArgs& a) {
                    const Variant& v = a[0];
                    return Variant(z.Comprimir(v.IsObject() ? v.ObjectValue() : nullptr));
                  })
          .Build();
  return info;
}

}  // namespace qor
