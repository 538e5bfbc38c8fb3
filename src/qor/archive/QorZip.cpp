#include "qor/archive/QorZip.h"

#include <memory>
#include <string>
#include <vector>

#include "qor/archive/ZipDllBinding.h"
#include "qor/core/automation/Identifiers.h"
#include "qor/files/AppFolder.h"
#include "qor/platform/fs/FileOps.h"
#include "qor/platform/fs/Listing.h"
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

// The visible subfolders of a folder, for an archive that takes them whole.
std::vector<Text> Subfolders(const Text& folder) {
  platform::PatternListing listing(folder + u"/", platform::attr::kFolder);
  std::vector<Text> names;
  for (size_t i = 0; i < listing.Names().size(); ++i) {
    const Text& name = listing.Names()[i];
    if ((listing.Attributes()[i] & platform::attr::kFolder) && name != u"." && name != u"..") names.push_back(name);
  }
  return names;
}

}  // namespace

QorZip::Outcome QorZip::ArchiveFileList(platform::FileListBox& fListBox, const Request& request) {
  platform::SetCurrentFolder(files::AppFolder());

  ZipRoutines routines{request.message ? request.message : &SilentMessage, &NoPassword, &EmptyComment, &NoService};
  ZipOptions options{};
  options.recurse = request.recurse;
  options.fresh = request.fresh;

  int32_t listed = fListBox.ListCount();
  if (listed > INT16_MAX) Raise(err::kOverflow);  // the control's count is 16-bit
  std::vector<Text> shown;
  for (int32_t i = 0; i < listed; ++i) shown.push_back(fListBox.List(i));
  if (request.recurse) {
    for (Text& folder : Subfolders(fListBox.Path())) shown.push_back(std::move(folder));
  }
  if (shown.size() > static_cast<size_t>(kZipMaxNames)) Raise(err::kSubscriptOutOfRange);
  int16_t count = static_cast<int16_t>(shown.size());
  std::vector<std::string> texts;
  texts.reserve(shown.size());
  auto names = std::make_unique<ZipNames>();
  for (const Text& name : shown) texts.push_back(CodePageText(name));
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
  static const ClassInfo info = ClassBuilder<QorZip>("QorZip", ids::kQorZip, Instancing::Global)
                                    .Method("Comprimir", {Arg("fListBox")},
                                            [](QorZip& z, CallArgs& a) {
                                              const Variant& v = a[0];
                                              return Variant(z.Comprimir(v.IsObject() ? v.ObjectValue() : nullptr));
                                            })
                                    .Build();
  return info;
}

}  // namespace qor
