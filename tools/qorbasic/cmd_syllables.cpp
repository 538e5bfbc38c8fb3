// `qorbasic syllables WORD…`: each word's syllables joined by "-", one word a line.
// With "-" the words come from standard input, one a line, so a whole word list is split
// in one run. Words that are not valid UTF-8 are read in Windows-1252. A word whose splitting the user aborts prints an
// empty line (keeping the output in step with the input) and makes the tool exit 1.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Command.h"
#include "messages.h"
#include "qor/core/value/ValueOps.h"
#include "qor/text/QorCadenas.h"
#include "text_input.h"

namespace qor::tool {

class SyllablesCommand : public Command {
 public:
  const char* Name() const override { return "syllables"; }
  const char* Summary() const override {
    return Tr("Split Spanish words into syllables joined by \"-\", one word a line");
  }
  void Configure(CLI::App& sub) override {
    sub.add_option("words", words_,
                   Tr("Words to split (UTF-8, or Windows-1252 when not valid UTF-8); \"-\" reads them from standard "
                      "input, one a line"))
        ->required();
  }
  int Run() override {
    for (const std::string& word : words_) {
      if (word == "-") {
        ReadStandardInput();
      } else {
        Split(word);
      }
    }
    Flush();
    return all_split_ ? 0 : 1;
  }

 private:
  void ReadStandardInput() {
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();  // a CR LF list
      Split(line);
    }
  }

  void Split(const std::string& word) {
    std::shared_ptr<Collection> syllables = QorCadenas::SepararEnSilabas(DecodeUtf8OrCodePage(word));
    if (!syllables) {
      all_split_ = false;
    } else {
      bool first = true;
      for (const Variant& s : *syllables) {
        if (!first) out_.push_back('-');
        out_ += ToUtf8(s.TextRef());
        first = false;
      }
    }
    out_.push_back('\n');
    if (out_.size() > (1 << 16)) Flush();
  }

  void Flush() {
    std::fwrite(out_.data(), 1, out_.size(), stdout);
    std::fflush(stdout);
    out_.clear();
  }

  std::vector<std::string> words_;
  std::string out_;
  bool all_split_ = true;
};
QOR_TOOL_COMMAND(SyllablesCommand);

}  // namespace qor::tool
