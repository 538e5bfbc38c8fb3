// `qorbasic section FILE NAME [--next NAME] [--key K [--col C]]`: prints the body of a
// section of a configuration file, or one value of it (the whole value of a key, or one
// of its columns named by the DEFCMP line, columns separated by "¬"). The file is read as
// UTF-8, or as the single-byte code page when it is not valid UTF-8, as the applications'
// older files are; LF, CR LF and CR line endings are read alike. A section ends at the next
// section header unless --next names another end. A missing section, key or column is a
// failure (exit 1); an empty value prints an empty line, so scripts can tell the two apart.
// FILE may be a pipe; whatever it is, at most --max-bytes are read.
#include <cerrno>
#include <iostream>
#include <string>

#include "Command.h"
#include "messages.h"
#include "qor/config/QorDividirSeccion.h"
#include "qor/config/section_lines.h"
#include "qor/core/value/ValueOps.h"
#include "qor/platform/fs/FileRead.h"
#include "qor/platform/fs/FsError.h"
#include "qor/text/QorCadenas.h"
#include "text_input.h"

namespace qor::tool {

namespace {

constexpr uint64_t kDefaultMaxBytes = uint64_t{64} << 20;

// The whole file, which may be a pipe (process substitution) but holds no more than `limit`
// bytes. Every failure (a folder included) is the file error with its number; nothing has
// been printed by then.
std::string ReadWholeFile(const std::string& path, uint64_t limit) {
  std::string bytes;
  const int failure = platform::ReadWholeFile(path, platform::ReadRules{.limit = limit, .streams = true}, bytes);
  if (failure == EFBIG) {
    Raise(err::kPathFileAccess, StandardDescription(err::kPathFileAccess) + u": " + FromUtf8(path) + u" tiene más de " +
                                    FromUtf8(std::to_string(limit)) + u" bytes, el límite de --max-bytes");
  }
  if (failure != 0) platform::RaiseFileError(failure, path);
  return bytes;
}

// Every line ending (LF, CR LF or a lone CR) as the CR LF the library reads.
Text WithCrLf(const Text& text) {
  Text out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      out += u"\r\n";
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The name of the first section header line after the header of `name`; empty when none.
Text NextHeaderName(const Text& text, const Text& name) {
  const size_t at = FindNoCase(text, u"[" + name + u"]");  // in linear time, as the body is found
  if (at == Text::npos) return Text();
  for (size_t line = text.find(u"\r\n", at); line != Text::npos; line = text.find(u"\r\n", line + 2)) {
    const size_t start = line + 2;
    if (start >= text.size() || text[start] != u'[') continue;
    // The "]" is looked for on this line only, so lines of "[" cost their own length.
    const TextView header = TextView(text).substr(start, text.find(u"\r\n", start) - start);
    const size_t close = header.find(u']');
    if (close != TextView::npos) return Text(header.substr(1, close - 1));
  }
  return Text();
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
                   Tr("Longest file read, in bytes (default 64 MiB); pipes are read up to it"))
        ->check(CLI::PositiveNumber);
  }
  int Run() override {
    const Text text = WithCrLf(DecodeUtf8OrCodePage(ReadWholeFile(file_, max_bytes_)));
    const Text name = FromUtf8(name_);
    const Text next = next_.empty() ? NextHeaderName(text, name) : FromUtf8(next_);
    const Text body = QorCadenas::MidSeccion(text, name, next);
    if (key_option_->count() == 0) {
      if (body.empty()) throw ErrorInfo(err::kInvalidArgument, u"La sección [" + name + u"] no existe o está vacía");
      std::cout << ToUtf8(body) << '\n';
      return 0;
    }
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
      throw ErrorInfo(err::kInvalidArgument, u"La clave " + key + u" no existe en la sección [" + name + u"]");
    }
    if (!whole && !HasColumn(reader, FromUtf8(column_))) {
      throw ErrorInfo(err::kInvalidArgument, u"La columna " + FromUtf8(column_) +
                                                 u" no está en la línea DEFCMP de la sección [" + name + u"]");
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
