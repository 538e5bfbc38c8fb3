// The section command's search in the bytes must find what a search of the whole text finds:
// the body cut out of the bytes it returns equals the body cut out of the whole file. The
// first byte holds the lengths of the section's name and of the --next name (empty: the next
// header line ends the section); the names are drawn from a small alphabet so they occur.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qor/core/value/Text.h"
#include "qor/text/QorCadenas.h"
#include "qor/text/section_bytes.h"
#include "replay.h"

namespace {

std::string Name(const uint8_t*& data, size_t& size, size_t length) {
  static constexpr char kAlphabet[] = "abAB[]= FINSECCION";
  std::string name;
  for (; length > 0 && size > 0; --length, ++data, --size) name.push_back(kAlphabet[*data % (sizeof kAlphabet - 1)]);
  return name;
}

qor::Text Body(std::string_view bytes, const std::string& name, const std::string& nextName) {
  const qor::Text text = qor::text::WithCrLf(qor::FromCodePage(bytes));
  const qor::Text wanted = qor::FromUtf8(name);
  const qor::Text next = nextName.empty() ? qor::text::NextHeaderName(text, wanted) : qor::FromUtf8(nextName);
  return qor::QorCadenas::MidSeccion(text, wanted, next);
}

}  // namespace

// Two conversions of the file to text (UTF-16) and their bodies, and no more.
extern "C" size_t QorFuzzMemoryBudget(const uint8_t*, size_t size) { return (size_t{8} << 20) + 16 * size; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16) return 0;
  const uint8_t lengths = *data++;
  --size;
  const std::string name = Name(data, size, 1 + lengths % 4);
  const std::string next = Name(data, size, (lengths >> 4) % 4);
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string_view> part = qor::text::SectionBytes(file, name, next);
  if (!part) std::abort();  // the names are ASCII
  if (Body(*part, name, next) != Body(file, name, next)) std::abort();
  return 0;
}
