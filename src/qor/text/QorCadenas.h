// QorCadenas: the text utilities, a global class (one implicit object per thread; objects
// created explicitly are separate). Section cutting, first words, delimiters and splitters
// raise their failures; SepararEnSilabas prompts and lets the user abort, retry or ignore.
#pragma once

#include <memory>
#include <vector>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"
#include "qor/core/value/Collection.h"

namespace qor {

/// Text utilities: a long text built in pieces, sections, words and Spanish syllables.
class QOR_API QorCadenas : public Object {
 public:
  /// The class's member table: its name, identifiers and members, as late binding sees them.
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  /// Raised. Appends CR LF and the text form of `STR` to the accumulated text (`Add` true),
  /// or replaces it (`Add` false), and returns it. A null `STR` adds only the CR LF, and
  /// fails with 94 when it would replace; a value without a text form fails with 13.
  /// A failure leaves the accumulated text as it was.
  Text CadenaLarga(const Variant& STR, bool Add = true);

  /// Never fails. The body of section `Seccion` of `fDatos`, ending at "[FINSECCION]",
  /// at the header of `SigSeccion` when given, or at the end; empty when there is none.
  [[nodiscard]] static Text MidSeccion(TextView fDatos, TextView Seccion, TextView SigSeccion = u"");

  /// Raised. The first word that starts with a letter A-Z, upper-cased; empty for a blank
  /// text; error 5 when there is no such letter, 6 past position 32,767.
  [[nodiscard]] static Text PrimeraPalabra(TextView Cadena);

  /// True when `character` occurs in `DELIMITERS`, letter case counting.
  [[nodiscard]] static bool IsDelimiter(TextView character, TextView DELIMITERS);

  /// Raised. The words of `inputString` with every delimiter met as an element of its own
  /// (space, punctuation, brackets, line breaks, TAB); error 6 from 32,767 characters.
  [[nodiscard]] static std::vector<Text> SplitWords(TextView inputString);

  /// Raised. The words of `inputString` between the characters of `DELIMITERS`, blank ones
  /// dropped, with the delimiters when `IncludeDelimiter`; error 6 from 32,767 characters.
  [[nodiscard]] static std::vector<Text> SplitDelimiters(TextView inputString, TextView DELIMITERS = u",",
                                                         bool IncludeDelimiter = false);

  /// Prompt and decide. The syllables of a Spanish word in word order, letter case kept.
  /// A failure (error 6 for a word of 32,767 characters or more) asks Abort/Retry/Ignore:
  /// Abort returns no collection (null), Ignore goes on after the failing step.
  [[nodiscard]] static std::shared_ptr<Collection> SepararEnSilabas(TextView palabra);

  /// Lower-cases `letra` in place; true when it is a vowel ("aeiouáéíóú").
  static bool EsVocal(Text& letra);
  /// Removes the spaces at both ends of `silaba` in place; returns its class codes ("cvc").
  static Text SilabaTipos(Text& silaba);
  /// "v" vowel, "c" consonant, "n" digit or "o" anything else.
  [[nodiscard]] static Text TipoCaracter(TextView carater);
  /// "f" strong, "F" accented strong, "d" weak, "D" accented weak, "?" not a vowel.
  [[nodiscard]] static Text TipoVocal(TextView vocal);

 private:
  Text accumulated_;
};

}  // namespace qor
