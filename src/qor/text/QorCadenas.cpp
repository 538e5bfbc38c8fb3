/*
 * Implements the text utilities as thin layers over the helpers in qor::text, plus the member
 * table through which late-bound callers reach them. CadenaLarga alone uses object state, the
 * accumulated text that lasts from call to call; the other utilities are static. SepararEnSilabas
 * runs its length checks as prompted steps, so the user's answer decides whether it stops or goes
 * on. EsVocal and SilabaTipos change their argument, and their table entries write the changed
 * text back to the caller's variable.
 */
#include "qor/text/QorCadenas.h"

#include "qor/core/automation/Identifiers.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/core/value/ValueOps.h"
#include "qor/text/letter_classes.h"
#include "qor/text/messages.h"
#include "qor/text/sections.h"
#include "qor/text/syllables.h"
#include "qor/text/words.h"

namespace qor {

namespace {

// How a prompted step ended: it ran through, the user chose Ignore, or the user gave up on the
// whole operation.
enum class StepOutcome { kDone, kSkipped, kAborted };

// Runs one step of the syllable splitting; a failure asks the user whether to stop,
// run the step again or go on without it.
template <class Step>
StepOutcome RunPromptedStep(Step&& step) {
  // Only Retry comes back round. A step that fails for a fixed reason, such as a word's length,
  // prompts again each time.
  while (true) {
    try {
      // May run several times, so a step must leave nothing half done when it raises. Exceptions
      // other than ErrorInfo pass through without a prompt.
      step();
      return StepOutcome::kDone;
    } catch (const ErrorInfo& e) {
      // Builds, for an overflow, "Ocueerio el error 6: " followed by the description.
      Text message(text::kSyllablesErrorPrefix);
      message += NumberText(e.Number());
      message += u": ";
      message += e.Description();
      const int answer = ShowPrompt(std::move(message), PromptButtons::AbortRetryIgnore, PromptIcon::None,
                                    Text(text::kSyllablesErrorTitle));
      if (answer == answer::kRetry) continue;
      // An answer that is neither Retry nor Ignore counts as Abort.
      return answer == answer::kIgnore ? StepOutcome::kSkipped : StepOutcome::kAborted;
    }
  }
}

}  // namespace

Text QorCadenas::CadenaLarga(const Variant& STR, bool Add) {
  if (!Add) {
    // Null is refused only when replacing; the conversion on the next line also comes before the
    // assignment, so the old text survives either failure.
    if (STR.IsNull()) Raise(err::kInvalidUseOfNull);
    accumulated_ = TextForm(STR);
    return accumulated_;
  }
  // Converted before anything changes, so a failure leaves the text as it was.
  const Text piece = STR.IsNull() ? Text() : TextForm(STR);
  // The line break goes in even when nothing has been accumulated: on a new object, adding "a"
  // gives "\r\na". Starting with `Add` false avoids it: "a", then adding "b", gives "a\r\nb".
  accumulated_ += u"\r\n";
  accumulated_ += piece;
  return accumulated_;
}

Text QorCadenas::MidSeccion(TextView fDatos, TextView Seccion, TextView SigSeccion) {
  return text::SectionBody(fDatos, Seccion, SigSeccion);
}

Text QorCadenas::PrimeraPalabra(TextView Cadena) { return text::FirstWord(Cadena); }

bool QorCadenas::IsDelimiter(TextView character, TextView DELIMITERS) {
  return text::IsDelimiterOf(character, DELIMITERS);
}

std::vector<Text> QorCadenas::SplitWords(TextView inputString) {
  // Same splitter as SplitDelimiters, with the delimiter set fixed and the delimiters kept in the
  // result.
  return text::SplitAtDelimiters(inputString, text::kWordDelimiters, true);
}

std::vector<Text> QorCadenas::SplitDelimiters(TextView inputString, TextView DELIMITERS, bool IncludeDelimiter) {
  return text::SplitAtDelimiters(inputString, DELIMITERS, IncludeDelimiter);
}

std::shared_ptr<Collection> QorCadenas::SepararEnSilabas(TextView palabra) {
  auto syllables = std::make_shared<Collection>();
  // One or two characters are never divided and never prompt; an empty word gives a collection
  // with one empty text, not an empty collection.
  if (palabra.size() <= 2) {
    syllables->Add(Variant(palabra));
    return syllables;
  }
  // The position counter is 16-bit. A longer word overflows it when the loop over the
  // positions is set up; ignoring that leaves the loop without bounds, so the word is
  // returned whole, as one syllable.
  const size_t length = palabra.size();
  // Raised inside a step so that the failure reaches the user as a prompt instead of the caller as
  // an error. 32,768 characters fail here; 32,767 pass and fail at the closing step.
  switch (RunPromptedStep([&] {
    if (length > text::kMaxPosition) Raise(err::kOverflow);
  })) {
    case StepOutcome::kAborted:
      return nullptr;
    case StepOutcome::kSkipped:
      syllables->Add(Variant(palabra));
      return syllables;
    case StepOutcome::kDone:
      break;
  }
  // Boundaries go into a buffer the thread keeps, so a word costs no allocation of its own
  // beyond its collection; the buffer is read out before any prompt can run.
  thread_local std::vector<text::SyllableSpan> spans;
  // The buffer still holds the spans of the thread's previous word; clearing drops them but keeps
  // the capacity.
  spans.clear();
  text::SplitSyllables(palabra, spans);
  syllables->Reserve(spans.size());
  // Spans are positions within `palabra`: start 2 and length 2 in "casa" give "sa". They are
  // turned into collection items at once, so the closing prompt no longer depends on the shared
  // buffer.
  for (const text::SyllableSpan& s : spans) syllables->Add(Variant(palabra.substr(s.start, s.length)));
  // A word of exactly 32,767 characters overflows the counter when it steps past the last
  // position; ignoring that goes on to the closing step, so the result is complete.
  if (RunPromptedStep([&] {
        // Equality is enough, as longer words have already returned above. The syllables are in
        // the collection by now, so Retry repeats just this check and not the splitting.
        if (length == text::kMaxPosition) Raise(err::kOverflow);
      }) == StepOutcome::kAborted) {
    // Abort discards the finished syllables; Ignore falls through and returns them all.
    return nullptr;
  }
  return syllables;
}

// The whole text is searched for as one run inside the vowel set, so "A" is true, "ei" is true
// because those letters are neighbours there, "ua" is false, and an empty text is true. Callers
// wanting one letter must pass one letter.
bool QorCadenas::EsVocal(Text& letra) {
  letra = LowerCase(letra);
  return text::kVowels.find(letra) != TextView::npos;
}

Text QorCadenas::SilabaTipos(Text& silaba) {
  // Trimmed first so that outer spaces add no "o" codes: " Casa " becomes "Casa" and gives "cvcv".
  // Letter case stays as it was, since the classes are looked up on lower-case forms.
  silaba = Trim(silaba);
  return text::ClassPattern(silaba);
}

// Classifies the text as a whole, not by its first character: "12" is "n", but "ab" is in no set
// and gives "o".
Text QorCadenas::TipoCaracter(TextView carater) { return text::CharacterClassCode(carater); }

// A longer text must lie within one kind's set: "ae" is "f", while "ei" is a run of vowels that
// belongs to no single kind and gives "?".
Text QorCadenas::TipoVocal(TextView vocal) { return text::VowelKindCode(vocal); }

const ClassInfo& QorCadenas::Info() {
  using C = QorCadenas;
  // Built on the first call and shared from then on, so the returned reference stays valid. Each
  // Doc text belongs to the Method before it, the first one to the class. The indexes in the
  // lambdas are places in the argument list beside them, so reordering arguments means changing
  // both. Lambdas that ignore their object call static methods.
  static const ClassInfo info =
      ClassBuilder<C>("QorCadenas", ids::kQorCadenas, Instancing::Global)
          .Doc("Utilidades de texto: un texto largo por partes, secciones, palabras y sílabas del español.")
          .Method("CadenaLarga", {Arg("STR"), Opt("Add", Variant(true))},
                  [](C& c, CallArgs& a) { return Variant(c.CadenaLarga(a[0], a.BoolArg(1))); })
          .Doc(
              "Añade CR LF y el texto de STR al texto acumulado (Add verdadero) o lo reemplaza (Add falso), y lo "
              "devuelve.")
          .Method("MidSeccion", {Arg("fDatos"), Arg("Seccion"), Opt("SigSeccion", Variant(Text()))},
                  [](C&, CallArgs& a) { return Variant(MidSeccion(a.TextArg(0), a.TextArg(1), a.TextArg(2))); })
          .Doc(
              "El cuerpo de la sección Seccion de fDatos, hasta \"[FINSECCION]\", la cabecera de SigSeccion o el "
              "final.")
          .Method("PrimeraPalabra", {Arg("Cadena")},
                  [](C&, CallArgs& a) { return Variant(PrimeraPalabra(a.TextArg(0))); })
          .Doc(
              "La primera palabra que empieza por una letra de la A a la Z, en mayúsculas; vacía si el texto está en "
              "blanco.")
          .Method("IsDelimiter", {Arg("character"), Arg("DELIMITERS")},
                  [](C&, CallArgs& a) { return Variant(IsDelimiter(a.TextArg(0), a.TextArg(1))); })
          .Doc("Verdadero si character aparece en DELIMITERS, distinguiendo mayúsculas y minúsculas.")
          .Method("SplitWords", {Arg("inputString")},
                  [](C&, CallArgs& a) { return Variant::TextArray(SplitWords(a.TextArg(0))); })
          .Doc(
              "Las palabras de inputString, con cada delimitador (espacio, puntuación, paréntesis, saltos, TAB) como "
              "elemento propio.")
          .Method("SplitDelimiters",
                  {Arg("inputString"), Opt("DELIMITERS", Variant(u",")), Opt("IncludeDelimiter", Variant(false))},
                  [](C&, CallArgs& a) {
                    // Arguments 1 and 2 may be omitted by the caller; the defaults declared above
                    // repeat those in the header and must change with them.
                    return Variant::TextArray(SplitDelimiters(a.TextArg(0), a.TextArg(1), a.BoolArg(2)));
                  })
          .Doc(
              "Las palabras de inputString entre los caracteres de DELIMITERS, sin las vacías; con los delimitadores "
              "si IncludeDelimiter.")
          .Method("SepararEnSilabas", {Arg("palabra")},
                  [](C&, CallArgs& a) {
                    std::shared_ptr<Collection> syllables = SepararEnSilabas(a.TextArg(0));
                    // Abort yields a null pointer, which late-bound callers receive as Nothing,
                    // distinct from a collection.
                    return syllables ? Variant(syllables) : Nothing();
                  })
          .Doc("Las sílabas de una palabra española en orden, con sus mayúsculas y minúsculas.")
          .Method("EsVocal", {Arg("letra")},
                  [](C&, CallArgs& a) {
                    // Works on a copy, so the caller's variable changes only through the Write
                    // below, once the test has succeeded.
                    Text letra = a.TextArg(0);
                    const bool vowel = EsVocal(letra);
                    // Comes after the test because the move empties the local copy.
                    a.Write(0, Variant(std::move(letra)));
                    return Variant(vowel);
                  })
          .Doc("Pasa letra a minúsculas en su variable; verdadero si es vocal (aeiouáéíóú).")
          .Method("SilabaTipos", {Arg("silaba")},
                  [](C&, CallArgs& a) {
                    Text silaba = a.TextArg(0);
                    // Must run before the write-back: it trims `silaba`, and the trimmed text is
                    // what the caller's variable receives.
                    Text pattern = SilabaTipos(silaba);
                    a.Write(0, Variant(std::move(silaba)));
                    return Variant(std::move(pattern));
                  })
          .Doc(
              "Quita los espacios de los extremos de silaba en su variable y devuelve los tipos de sus caracteres "
              "(\"cvc\").")
          .Method("TipoCaracter", {Arg("carater")}, [](C&, CallArgs& a) { return Variant(TipoCaracter(a.TextArg(0))); })
          .Doc("El tipo de un carácter: \"v\" vocal, \"c\" consonante, \"n\" dígito u \"o\" cualquier otro.")
          .Method("TipoVocal", {Arg("vocal")}, [](C&, CallArgs& a) { return Variant(TipoVocal(a.TextArg(0))); })
          .Doc(
              "El tipo de una vocal: \"f\" fuerte, \"F\" fuerte acentuada, \"d\" débil, \"D\" débil acentuada, \"?\" "
              "no es vocal.")
          .Build();
  return info;
}

}  // namespace qor
