/*
 * Puts the argument parser's help and errors into the user's language. LocaliseHelp changes the
 * labels and defaults that subcommands inherit, so it has to run before they are added.
 * ParseErrorText works after a failed parse: it recognises the English message by its form and
 * rebuilds it from a translated one.
 */
#include "usage_text.h"

#include <regex>

#include "messages.h"

namespace qor::tool {

void LocaliseHelp(CLI::App& app) {
  auto formatter = app.get_formatter();
  for (const char* label :
       {N_("Usage"), N_("OPTIONS"), N_("SUBCOMMAND"), N_("SUBCOMMANDS"), N_("Positionals"), N_("REQUIRED"), N_("Needs"),
        N_("Excludes"), N_("Env"), N_("TEXT"), N_("INT"), N_("UINT"), N_("FLOAT"), N_("BOOLEAN")}) {
    // N_ marks the words for the catalogue, because Tr sees only a variable here.
    formatter->label(label, Tr(label));
  }
  app.option_defaults()->group(Tr("Options"));
  app.set_help_flag("-h,--help", Tr("Print this help message and exit"));
}

std::string ParseErrorText(const CLI::ParseError& e) {
  // The parser's messages, as its version builds them, with the parts that name arguments.
  struct Form {
    const char* pattern;
    const char* english;  // %s for each captured part, in order
  };
  // The first match wins, so narrow forms stand before wide ones: "(.+) is required" would also
  // take "A subcommand is required".
  static const Form forms[] = {
      {"A subcommand is required", N_("a subcommand is required")},
      {"(.+) is required", N_("%s is required")},
      {"(.+): [0-9]+ required .+ missing", N_("%s is missing its value")},
      {"The following arguments? (?:was|were) not expected: (.+)", N_("unexpected arguments: %s")},
      {"The value (.+) is not an allowed value for (.+)", N_("the value %s is not allowed for %s")},
      {"Could not convert: (.+) = (.+)", N_("%s: '%s' is not a number of the kind it takes")},
      {"(.+): At least [0-9]+ required but received [0-9]+", N_("%s: too few values")},
      {"(.+): At Most [0-9]+ required but received [0-9]+", N_("%s: too many values")},
      {"(.+): Value (.+) not in range .+", N_("%s: %s is out of range")},
      {"(.+): too many inputs for a flag", N_("%s takes no value")},
      {"(.+) requires (.+)", N_("%s needs %s")},
      {"(.+) excludes (.+)", N_("%s excludes %s")},
      {"Expected (?:exactly|at least) [0-9]+ arguments? to (.+), got [0-9]+", N_("%s: wrong number of values")},
  };
  const std::string what = e.what();
  for (const Form& form : forms) {
    std::smatch m;
    // The whole message must fit the pattern, not just a part of it.
    if (!std::regex_match(what, m, std::regex(form.pattern))) continue;
    const char* text = Tr(form.english);
    // m counts the full match as well, so size 1 means no captured part and size 2 means one.
    // "--quality is required" has size 2 and fills a single %s.
    if (m.size() == 1) return text;
    if (m.size() == 2) return Fmt(text, m[1].str().c_str());
    return Fmt(text, m[1].str().c_str(), m[2].str().c_str());
  }
  // A message of no known form is passed on in the parser's English.
  return what;
}

}  // namespace qor::tool
