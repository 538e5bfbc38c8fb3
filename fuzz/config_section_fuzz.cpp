// Section loading on arbitrary text: it must never crash, and it must keep exactly what
// loading line by line with removal of repeated keys keeps (the later value, at the end).
// The last byte answers the loading prompt (odd: go on, even: stop); lookups of every key
// and column must not fail.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "qor/config/QorDividirSeccion.h"
#include "qor/config/section_lines.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/core/value/Collection.h"

namespace {

// The entries a load keeps, computed the slow and obvious way.
std::unique_ptr<qor::Collection> Reference(qor::TextView text) {
  auto entries = std::make_unique<qor::Collection>();
  for (const qor::config::LineSpan& span : qor::config::SplitLines(text)) {
    auto entry = qor::config::ParseEntry(text.substr(span.start, span.length));
    if (!entry) continue;
    if (entries->HasKey(entry->key)) entries->Remove(qor::Variant(entry->key));
    entries->Add(qor::Variant(std::move(entry->value)), std::move(entry->key));
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16) return 0;
  const int answer = data[size - 1] % 2 ? qor::answer::kYes : qor::answer::kNo;
  auto prompt = std::make_shared<qor::ScriptedPrompt>(std::vector<int>(4, answer));
  qor::ScopedPrompt scope(prompt);
  const qor::Text text = qor::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size - 1));

  qor::QorDividirSeccion reader;
  try {
    reader.SetConfigSeccion(text);
    const int16_t count = reader.Count();
    if (prompt->Records().empty()) {
      const std::unique_ptr<qor::Collection> expected = Reference(text);
      if (count != expected->Count()) std::abort();
      for (long i = 1; i <= count; ++i) {
        const qor::Variant position(static_cast<int32_t>(i));
        const qor::Variant want = expected->Item(position);
        const qor::Variant got = reader.ValorClave(position, qor::Variant(qor::Text()));
        if (got != want) std::abort();
        const qor::Variant key(*expected->KeyAt(i));
        if (reader.ValorClave(key, qor::Variant(qor::Text())) != want) std::abort();
        for (const qor::Text& column : {qor::Text(u"a"), qor::Text(u"NOMBRE"), qor::Text()}) {
          (void)reader.ValorCol(key, column, qor::Variant::Missing());
        }
      }
    }
  } catch (const qor::ErrorInfo&) {
    std::abort();  // loading prompts and the lookups give defaults: nothing may escape
  }
  return 0;
}
