// `qorbasic section FILE NAME [--next NAME] [--key K [--col C]]`: prints the body of a
// section of a configuration file, or one value of it (the whole value of a key, or one
// of its columns named by the DEFCMP line). The file is read as UTF-8, or as the single-byte
// code page when it is not valid UTF-8, as the applications' older files are. A missing
// section, key or column is a failure (exit 1), so scripts can tell it from an empty value.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "Command.h"
#include "qor/config/QorDividirSeccion.h"
#include "qor/core/ValueOps.h"
#include "qor/text/QorCadenas.h"

namespace qor::tool {

namespace {

// Text of a configuration file: UTF-8 (without its byte-order mark), else the code page.
Text DecodeFile(const std::string& bytes) {
  std::string_view view(bytes);
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  Text text = FromUtf8(view);
  // A replacement character the file did not spell out marks bytes that are no UTF-8.
  if (text.find(u'\uFFFD') != Text::npos && view.find("\xEF\xBF\xBD") == std::string_view::npos) {
    return FromCodePage(bytes);
  }
  return text;
}

}  // namespace

class SectionCommand : public Command {
 public:
  const char* Name() const override { return "section"; }
  const char* Summary() const override {
    return "Print a section of a configuration file (lines end in CR LF), or one value of it";
  }
  void Configure(CLI::App& sub) override {
    sub.add_option("file", file_, "Configuration file")->required();
    sub.add_option("name", name_, "Section name, without brackets; letter case is ignored")->required();
    sub.add_option("--next", next_, "Name of the section that ends this one");
    key_option_ = sub.add_option("--key", key_, "Print the value of this key instead of the body");
    column_option_ = sub.add_option("--col", column_, "Print this column of the key's value (named by the DEFCMP line)")
                         ->needs(key_option_);
  }
  int Run() override {
    std::ifstream in(file_, std::ios::binary);
    if (!in) throw ErrorInfo(err::kFileNotFound, u"No se encontró el archivo " + FromUtf8(file_));
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Text body = QorCadenas::MidSeccion(DecodeFile(bytes), FromUtf8(name_), FromUtf8(next_));
    if (key_option_->count() == 0) {
      if (body.empty()) {
        throw ErrorInfo(err::kInvalidArgument, u"La sección [" + FromUtf8(name_) + u"] no existe o está vacía");
      }
      std::cout << ToUtf8(body) << '\n';
      return 0;
    }
    QorDividirSeccion reader;
    reader.SetConfigSeccion(body);
    const Variant key(FromUtf8(key_));
    const bool whole = column_option_->count() == 0;
    const Variant value = whole ? reader.ValorClave(key) : reader.ValorCol(key, FromUtf8(column_));
    if (value.IsMissing()) {
      Text what = whole ? u"La clave " + FromUtf8(key_)
                                  : u"La columna " + FromUtf8(column_) + u" de la clave " + FromUtf8(key_);
      throw ErrorInfo(err::kInvalidArgument, what + u" no tiene valor en la sección [" + FromUtf8(name_) + u"]");
    }
    std::cout << ToUtf8(TextForm(value)) << '\n';
    return 0;
  }

 private:
  std::string file_;
  std::string name_;
  std::string next_;
  std::string key_;
  std::string column_;
  CLI::Option* key_option_ = nullptr;
  CLI::Option* column_option_ = nullptr;
};

QOR_TOOL_COMMAND(SectionCommand);

}  // namespace qor::tool
