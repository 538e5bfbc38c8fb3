// Fuzz target: the text utilities on arbitrary text — section bodies, first words, word and
// delimiter splitting, syllables. The input's bytes are read as 16-bit characters; the first
// byte picks the routine and, for those that take two texts, where the input is cut in two.
// Failures the routines document (their error numbers) are fine; crashes and hangs are not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/core/value/Collection.h"
#include "qor/text/QorCadenas.h"
#include "utf16_input.h"

using qor::fuzz::AsText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const qor::Text text = AsText(data + 1, size - 1);
  const size_t cut = text.empty() ? 0 : (data[0] >> 3) * text.size() / 32;
  const qor::TextView first = qor::TextView(text).substr(0, cut), second = qor::TextView(text).substr(cut);
  auto prompt = std::make_shared<qor::ScriptedPrompt>(std::vector<int>(3, qor::answer::kIgnore));
  qor::ScopedPrompt scope(prompt);
  try {
    switch (data[0] & 7) {
      case 0:
        (void)qor::QorCadenas::MidSeccion(first, second);
        break;
      case 1:
        (void)qor::QorCadenas::MidSeccion(first, second.substr(0, second.size() / 2), second.substr(second.size() / 2));
        break;
      case 2:
        (void)qor::QorCadenas::PrimeraPalabra(text);
        break;
      case 3:
        (void)qor::QorCadenas::SplitWords(text);
        break;
      case 4:
        (void)qor::QorCadenas::SplitDelimiters(first, second, true);
        break;
      case 5:
        (void)qor::QorCadenas::SplitDelimiters(first, second, false);
        break;
      default: {
        std::shared_ptr<qor::Collection> syllables = qor::QorCadenas::SepararEnSilabas(text);
        if (!syllables && text.size() < 32767) std::abort();  // only the overflow may fail
        break;
      }
    }
  } catch (const qor::ErrorInfo&) {
  }
  return 0;
}
