// `qorbasic section FILE NAME [--next NAME] [--key K [--col C]]`: prints the body of a
// section of a configuration file, or one value of it (the whole value of a key, or one
// of its columns named by the DEFCMP line, columns separated by "¬"). The file is read as
// UTF-8, or as the single-byte code page when it is not valid UTF-8, as the applications'
// older files are; LF, CR LF and CR line endings are read alike. A section ends at the next
// section header unless --next names another end. A missing section, key or column is a
// failure (exit 1); an empty value prints an empty line, so scripts can tell the two apart.
// A regular file is searched in its bytes and only the section found is converted (its
// encoding decided by its own bytes); a pipe is read whole. Either way at most --max-bytes are
// read from a pipe or converted. A section past the reader's 16-bit counts (32,767 lines, or a
// line of 32,767 "=" parts) is a failure naming the limit.
#include <cerrno>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Command.h"
#include "messages.h"
#include "picture_files.h"
#include "qor/config/QorDividirSeccion.h"
#include "qor/config/section_lines.h"
#include "qor/core/value/ValueOps.h"
#include "qor/platform/fs/FileView.h"
#include "qor/platform/fs/FsError.h"
#include "qor/text/QorCadenas.h"
#include "qor/text/section_bytes.h"
#include "text_input.h"

namespace qor::tool {

namespace {

constexpr uint64_t kDefaultMaxBytes = uint64_t{64} << 20;

// The library's description of `number`, then what the command found.
[[noreturn]] void Fail(int32_t number, const std::string& what) {
  Raise(number, StandardDescription(number) + u": " + FromUtf8(what));
}

Text LimitText(uint64_t limit) { return FromUtf8(std::to_string(limit)); }

// A file shortened by another program while it was mapped reads as zeros past its new end:
// nothing found in it is printed.
void CheckUnchanged(const platform::FileView& view, const std::string& path) {
  if (!view.Changed()) return;
  Raise(err::kPathFileAccess, StandardDescription(err::kPathFileAccess) + u": " +
                                  FromUtf8(Fmt(Tr("%s changed while it was read"), path.c_str())));
}

// The bytes the section command needs of the file: the section found by bytes, or the whole
// file when the names are not plain ASCII. A pipe (process substitution) is read whole but no
// further than `limit` bytes; what is converted to text is no longer either. Every failure (a
// folder included) is the file error with its number; nothing has been printed by then.
std::string_view SectionSource(platform::FileView& view, const std::string& path, const std::string& name,
                               const std::string& next, uint64_t limit) {
  const std::string_view bytes = view.Bytes();
  // The pages searched past are given back, so memory holds the section, not the file.
  const std::optional<std::string_view> section =
      text::SectionBytes(bytes, name, next, [&](size_t offset) { view.Release(offset); });
  CheckUnchanged(view, path);
  const std::string_view part = section.value_or(bytes);
  if (part.size() <= limit) return part;
  const auto bound = static_cast<unsigned long long>(limit);
  // What is too long is the section found, or the whole file when it was not searched by bytes.
  const std::string what =
      section ? Fmt(Tr("section [%s] of %s holds more than %llu bytes, the limit of --max-bytes"), name.c_str(),
                    path.c_str(), bound)
              : Fmt(Tr("%s holds more than %llu bytes, the limit of --max-bytes"), path.c_str(), bound);
  Raise(err::kPathFileAccess, StandardDescription(err::kPathFileAccess) + u": " + FromUtf8(what));
}

void OpenFile(platform::FileView& view, const std::string& path, uint64_t limit) {
  const int failure = view.Open(path, platform::ReadRules{.limit = limit, .streams = true});
  if (failure == EFBIG) {
    Raise(err::kPathFileAccess, StandardDescription(err::kPathFileAccess) + u": " +
                                    FromUtf8(Fmt(Tr("%s holds more than %llu bytes, the limit of --max-bytes"),
                                                 path.c_str(), static_cast<unsigned long long>(limit))));
  }
  if (failure == EISDIR) RaiseNotAFile(path, true);
  if (failure != 0) RaiseFileErrorAt(failure, path);
}

// The reader keeps 16-bit counts: a section past them cannot be read whole, so the command
// says so rather than print what a partial load would give.
void CheckReaderLimits(const Text& body, const Text& name, const std::string& path) {
  const std::vector<config::LineSpan> lines = config::SplitLines(body);
  const Text limit = LimitText(config::kMaxCount);
  if (lines.size() > config::kMaxCount) {
    Fail(err::kOverflow, Fmt(Tr("section [%s] of %s has %zu lines; the section reader reads at most %s"),
                             ToUtf8(name).c_str(), path.c_str(), lines.size(), ToUtf8(limit).c_str()));
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (config::PartCount(TextView(body).substr(lines[i].start, lines[i].length)) > config::kMaxCount) {
      Fail(err::kOverflow,
           Fmt(Tr("line %zu of section [%s] of %s has more than %s parts separated by \"=\", the reader's limit"),
               i + 1, ToUtf8(name).c_str(), path.c_str(), ToUtf8(limit).c_str()));
    }
  }
}

Text Normalised(TextView key) { return UpperCase(Trim(Text(key))); }

// True when the body has an entry "key = …" (letter case and blanks ignored).
bool HasEntry(const Text& body, const Text& key) {
  const Text wanted = Normalised(key);
  for (const config::LineSpan& line : config::SplitLines(body)) {
    const std::optional<config::Entry> entry = config::ParseEntry(TextView(body).substr(line.start, line.length));
    if (entry && Normalised(entry->key) == wanted) return true;
  }
  return false;
}

// True when the DEFCMP line of the body names the column.
bool HasColumn(const QorDividirSeccion& reader, const Text& column) {
  const Variant header = reader.ValorClave(Variant(Text(config::kColumnHeaderKey)));
  if (!header.IsText()) return false;
  for (const Text& name : config::SplitColumns(header.TextRef())) {
    if (Normalised(name) == Normalised(column)) return true;
  }
  return false;
}

}  // namespace

class SectionCommand : public Command {
 public:
  const char* Name() const override { return "section"; }
  const char* Summary() const override { return Tr("Print a section of a configuration file, or one value of it"); }
  void Configure(CLI::App& sub) override {
    sub.add_option("file", file_, Tr("Configuration file (UTF-8 or Windows-1252; LF, CR LF or CR line endings)"))
        ->required();
    sub.add_option("name", name_, Tr("Section name, without brackets; letter case is ignored"))->required();
    sub.add_option("--next", next_,
                   Tr("Name of the section that ends this one (default: the next section header line)"));
    key_option_ = sub.add_option("--key", key_, Tr("Print the value of this key instead of the body"));
    column_option_ = sub.add_option("--col", column_,
                                    Tr("Print this column of the key's value: columns are separated by \xC2\xAC "
                                       "(U+00AC) and named, in order, by the section's DEFCMP line"))
                         ->needs(key_option_);
    sub.add_option("--max-bytes", max_bytes_,
                   Tr("Longest section converted, and longest pipe read, in bytes (default 64 MiB)"))
        ->check(CLI::PositiveNumber);
  }
  std::string Subject() const override { return file_; }
  int Run() override {
    platform::FileView view;
    OpenFile(view, file_, max_bytes_);
    const Text text = text::WithCrLf(DecodeUtf8OrCodePage(SectionSource(view, file_, name_, next_, max_bytes_)));
    CheckUnchanged(view, file_);
    const Text name = FromUtf8(name_);
    const Text next = next_.empty() ? text::NextHeaderName(text, name) : FromUtf8(next_);
    const Text body = QorCadenas::MidSeccion(text, name, next);
    if (key_option_->count() == 0) {
      if (body.empty()) {
        Fail(err::kInvalidArgument, Fmt(Tr("section [%s] is not in %s or is empty"), name_.c_str(), file_.c_str()));
      }
      std::cout << ToUtf8(body) << '\n';
      return 0;
    }
    CheckReaderLimits(body, name, file_);
    QorDividirSeccion reader;
    reader.SetConfigSeccion(body);
    const Text key = FromUtf8(key_);
    const bool whole = column_option_->count() == 0;
    const Variant value = whole ? reader.ValorClave(Variant(key)) : reader.ValorCol(Variant(key), FromUtf8(column_));
    if (!value.IsMissing()) {
      std::cout << ToUtf8(TextForm(value)) << '\n';
      return 0;
    }
    if (!HasEntry(body, key)) {
      Fail(err::kInvalidArgument,
           Fmt(Tr("key %s is not in section [%s] of %s"), key_.c_str(), name_.c_str(), file_.c_str()));
    }
    if (!whole && !HasColumn(reader, FromUtf8(column_))) {
      Fail(err::kInvalidArgument, Fmt(Tr("column %s is not on the DEFCMP line of section [%s] of %s"), column_.c_str(),
                                      name_.c_str(), file_.c_str()));
    }
    std::cout << '\n';  // the key (and column) is there, its value is empty
    return 0;
  }

 private:
  std::string file_;
  std::string name_;
  std::string next_;
  std::string key_;
  std::string column_;
  uint64_t max_bytes_ = kDefaultMaxBytes;
  CLI::Option* key_option_ = nullptr;
  CLI::Option* column_option_ = nullptr;
};

QOR_TOOL_COMMAND(SectionCommand);

}  // namespace qor::tool
