/*
 * Collects the names a file-list control shows, encodes them for the Zip DLL and has it pack them
 * into an archive named after the folder. ArchiveFileList does the work and raises what fails
 * before the DLL packs; Comprimir wraps it and turns a raised ErrorInfo into false. The two share
 * a thread-local pointer that tells KeepMessage where to store text. The current folder changes on
 * the way, which affects the whole process.
 */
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

// The routines handed to the DLL: messages kept for Comprimir's caller, no password, an empty
// comment, never cancel.
thread_local std::vector<std::string>* t_messages = nullptr;
// The text is copied by its length, and dropped when no Comprimir is running on this thread.
int KeepMessage(const char* text, unsigned long length) {
  if (t_messages) t_messages->emplace_back(text, length);
  return 0;
}
int NoPassword(char*, int, const char*, const char*) { return 0; }
char* EmptyComment(char* buffer) {
  if (buffer) buffer[0] = '\0';
  return buffer;
}
int NoService(const char*, unsigned long) { return 0; }

// A text in the system code page; a character outside it would name another file. False
// when it has one.
bool ToCodePageText(TextView text, std::string& bytes) {
  platform::CheckNoNul(text);  // a C string would end there and name another file
  bool ok = true;
  bytes = ToCodePage(text, &ok);
  return ok;
}

std::string CodePageText(TextView text) {
  std::string bytes;
  if (!ToCodePageText(text, bytes)) Raise(err::kBadFileName);
  return bytes;
}

// The visible subfolders of a folder, for an archive that takes them whole.
std::vector<Text> Subfolders(const Text& folder) {
  platform::PatternListing listing(folder + u"/", platform::attr::kFolder);
  std::vector<Text> names;
  for (size_t i = 0; i < listing.Names().size(); ++i) {
    const Text& name = listing.Names()[i];
    // The entry ".." has to go: taken whole, it would bring in the parent folder.
    if ((listing.Attributes()[i] & platform::attr::kFolder) && name != u"." && name != u"..") names.push_back(name);
  }
  return names;
}

}  // namespace

QorZip::Outcome QorZip::ArchiveFileList(platform::FileListBox& fListBox, const Request& request) {
  platform::SetCurrentFolder(files::AppFolder());

  ZipRoutines routines{request.message ? request.message : &KeepMessage, &NoPassword, &EmptyComment, &NoService};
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
  // Keeps the writes into names->name in bounds and the 16-bit count exact. Names later left out
  // count too: 1,000 files and 2 subfolders make 1,002 and raise.
  if (shown.size() > static_cast<size_t>(kZipMaxNames)) Raise(err::kSubscriptOutOfRange);
  Outcome outcome;
  std::vector<std::string> texts;
  texts.reserve(shown.size());
  for (const Text& name : shown) {
    std::string bytes;
    if (ToCodePageText(name, bytes)) {
      texts.push_back(std::move(bytes));
    } else if (request.packTheRest) {
      outcome.leftOut.push_back(name);
    } else {
      Raise(err::kBadFileName);
    }
  }
  int16_t count = static_cast<int16_t>(texts.size());
  auto names = std::make_unique<ZipNames>();
  // The table only borrows the strings, so texts must not change until the DLL has returned.
  for (size_t i = 0; i < texts.size(); ++i) names->name[i] = texts[i].c_str();

  const archive::ZipDllFunctions& dll = archive::ZipDll();
  dll.init(&routines);
  dll.setOptions(&options);

  // The listed names are relative to the control's folder, so it must be current before the DLL
  // opens them.
  platform::SetCurrentFolder(fListBox.Path());
  // A folder /datos/fotos gives /datos/fotos.zip, beside the folder and not inside it.
  outcome.archive = fListBox.Path() + u".zip";
  // The converted path is a temporary that lives until the call returns. packTheRest does not
  // cover it: a path outside the code page still raises.
  outcome.dllResult = dll.archive(count, CodePageText(outcome.archive).c_str(), names.get());
  return outcome;
}

// Neutral result.
bool QorZip::Comprimir(const ObjectPtr& fListBox) {
  // Null or another kind of object ends here, before the messages of the previous call are
  // cleared.
  auto box = std::dynamic_pointer_cast<platform::FileListBox>(fListBox);
  if (!box) return false;
  messages_.clear();
  // Reset on success and on ErrorInfo alike, since a later message would otherwise go to an object
  // that may be gone.
  t_messages = &messages_;
  try {
    const Outcome outcome = ArchiveFileList(*box);
    t_messages = nullptr;
    // An empty control has nothing to pack; any other answer but success wrote nothing.
    return outcome.dllResult == kZipOk || (outcome.dllResult == kZipNothingToDo && box->ListCount() == 0);
  } catch (const ErrorInfo&) {
    t_messages = nullptr;
    return false;
  }
}

const ClassInfo& QorZip::Info() {
  static const ClassInfo info = ClassBuilder<QorZip>("QorZip", ids::kQorZip, Instancing::Global)
                                    .Doc("Comprime en un archivo ZIP los archivos de una lista de archivos.")
                                    .Method("Comprimir", {Arg("fListBox")},
                                            [](QorZip& z, CallArgs& a) {
                                              // A value that is not an object is passed as null,
                                              // which Comprimir answers with false.
                                              const Variant& v = a[0];
                                              return Variant(z.Comprimir(v.IsObject() ? v.ObjectValue() : nullptr));
                                            })
                                    .Doc(
                                        "Comprime los archivos de la lista fListBox en <su carpeta>.zip; verdadero si "
                                        "se escribió (o la lista está vacía).")
                                    .Build();
  return info;
}

}  // namespace qor
