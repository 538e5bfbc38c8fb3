/*
 * Keeps a snapshot of the file names in one folder that match a list of wildcard patterns, and
 * exposes it to late-bound callers through a member table. Changing the folder or the pattern, or
 * asking for a refresh, rereads the disk through one routine that replaces the names whole;
 * reading the list touches only the snapshot, so later changes in the folder stay unseen until the
 * next reread.
 */
#include "qor/platform/fs/FileListBox.h"

#include <algorithm>

#include "qor/core/automation/Identifiers.h"
#include "qor/platform/fs/FileOps.h"
#include "qor/platform/fs/FileSystemObject.h"
#include "qor/platform/fs/Listing.h"
#include "qor/platform/fs/Paths.h"

namespace qor::platform {
namespace {

// Fixed identifiers of the control class; it belongs to the platform, not the type library.
constexpr ids::ClassIds kFileListBoxIds{"{6A0F3C52-1D7E-4B8A-9C31-5E2F8D4A7B10}",
                                        "{6A0F3C53-1D7E-4B8A-9C31-5E2F8D4A7B10}"};

// Cuts at each ";" and drops blank pieces: "*.png; ;*.jpg" gives two patterns, and an empty text
// gives none, which makes the list empty.
std::vector<Text> SplitPatterns(TextView patterns) {
  std::vector<Text> out;
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(u';', start);
    // Without this, `end + 1` would wrap from npos to 0 and the loop would never finish.
    if (end == TextView::npos) end = patterns.size();
    Text piece = Trim(patterns.substr(start, end - start));
    if (!piece.empty()) out.push_back(std::move(piece));
    start = end + 1;
  }
  return out;
}

}  // namespace

FileListBox::FileListBox() : path_(CurrentFolder()) { Refresh(); }

void FileListBox::SetPath(TextView folder) {
  // The folder is resolved and read before any member changes, so an error from either step leaves
  // the old path and list together.
  Text full = FileSystemObject().GetFolder(folder).Path();
  names_ = ReadNames(full);
  path_ = std::move(full);
}

void FileListBox::SetPattern(TextView pattern) {
  // Stored first because ReadNames takes its patterns from `pattern_`.
  pattern_ = Text(pattern);
  Refresh();
}

Text FileListBox::List(int32_t index) const {
  return index >= 0 && index < ListCount() ? names_[static_cast<size_t>(index)] : Text();
}

void FileListBox::Refresh() { names_ = ReadNames(path_); }

std::vector<Text> FileListBox::ReadNames(const Text& folder) const {
  std::vector<Text> names;
  // The root already ends in a separator, so it gets no second one.
  Text prefix = EndsWithSeparator(folder) ? folder : folder + u"/";
  std::vector<Text> patterns = SplitPatterns(pattern_);
  for (const Text& pattern : patterns) {
    PatternListing listing(prefix + pattern, attr::kNormal);
    names.insert(names.end(), listing.Names().begin(), listing.Names().end());
  }
  // A file can match several patterns: with "*.png;a*", "a.png" is found twice and must be listed
  // once. A single pattern keeps the listing's own order.
  if (patterns.size() > 1) {
    std::vector<std::pair<Text, Text>> keyed;
    for (Text& n : names) keyed.emplace_back(UpperCase(n), std::move(n));
    // Sorts by upper-case key, then by exact name, so identical names end up adjacent, as
    // std::unique needs. Comparing the exact names keeps both "A.png" and "a.png".
    std::sort(keyed.begin(), keyed.end());
    keyed.erase(std::unique(keyed.begin(), keyed.end(), [](auto& a, auto& b) { return a.second == b.second; }),
                keyed.end());
    names.clear();
    for (auto& k : keyed) names.push_back(std::move(k.second));
  }
  return names;
}

const ClassInfo& FileListBox::Info() {
  static const ClassInfo info =
      ClassBuilder<FileListBox>("FileListBox", kFileListBoxIds, Instancing::Private)
          .Doc("Lista de los archivos de una carpeta que cumplen un patrón.")
          .Get("Path", [](FileListBox& b, CallArgs&) { return Variant(b.Path()); })
          .Let("Path",
               [](FileListBox& b, CallArgs& a) {
                 // The assigned value is read as the last argument.
                 b.SetPath(a.TextArg(a.Count() - 1));
                 return Variant();
               })
          .Doc(
              "La carpeta mostrada, completa y sin separador final; error 76 si no es una carpeta (la lista no "
              "cambia).")
          .Get("Pattern", [](FileListBox& b, CallArgs&) { return Variant(b.Pattern()); })
          .Let("Pattern",
               [](FileListBox& b, CallArgs& a) {
                 b.SetPattern(a.TextArg(a.Count() - 1));
                 return Variant();
               })
          .Doc("Uno o varios patrones separados por \";\" (\"*.png;*.jpg\"); al cambiarlo se vuelve a listar.")
          .Get("ListCount", [](FileListBox& b, CallArgs&) { return Variant(b.ListCount()); })
          .Doc("El número de nombres de la lista.")
          .Get("List", {Arg("Index")}, [](FileListBox& b, CallArgs& a) { return Variant(b.List(a.Int32Arg(0))); })
          .Doc("El nombre en una posición desde 0; texto vacío fuera de 0..ListCount-1.")
          .Method("Refresh",
                  [](FileListBox& b, CallArgs&) {
                    b.Refresh();
                    return Variant();
                  })
          .Doc("Vuelve a leer la carpeta.")
          .Build();
  return info;
}

}  // namespace qor::platform
