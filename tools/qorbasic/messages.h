// The tool's own messages (usage, argument errors, progress, summaries) in the user's
// language: English text in the code, Spanish from the catalogue in po/ when LC_MESSAGES or
// LANG names a Spanish locale. The library's own messages are Spanish and are not translated.
#pragma once

#include <string>

namespace qor::tool {

/// Chooses the language from the environment and finds the catalogues: beside the binary in
/// a build tree, else in the installed locale folder.
void SetUpMessages();

/// The translation of an English message (the message itself when there is none).
const char* Tr(const char* english) __attribute__((format_arg(1)));

/// The translation of a message that depends on a count: `singular` for one, `plural` else
/// in English, the catalogue's plural forms in other languages.
const char* NTr(const char* singular, const char* plural, unsigned long count) __attribute__((format_arg(1)))
__attribute__((format_arg(2)));

/// Marks an English message for the catalogue where it is translated later, through Tr.
#define N_(english) english

/// printf-style formatting of a (translated) message.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qor::tool
