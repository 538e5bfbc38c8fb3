// Loading configuration sections and looking keys up. There is no peer library for this
// format, so loading is measured against the straightforward way of keeping the later of
// repeated keys (remove the entry from the collection and add it again), over section
// sizes up to the 32,767 lines the format allows; the fitted complexity shows loading is
// linear and look-ups constant. Shapes: distinct keys, a few keys repeated on every line,
// and half distinct keys followed by repeats of the first one (the worst case for removal).
#include <benchmark/benchmark.h>

#include <string>

#include "qor/config/QorDividirSeccion.h"
#include "qor/config/section_lines.h"
#include "qor/core/value/Collection.h"

namespace {

using qor::Text;

enum Shape { kDistinct, kFewKeys, kRepeatFirst };

Text Section(int lines, Shape shape) {
  Text text = u"DEFCMP = Nombre\u00ACEdad\u00ACCiudad";
  for (int i = 1; i < lines; ++i) {
    int key = i;
    if (shape == kFewKeys) key = i % 8;
    if (shape == kRepeatFirst && i > lines / 2) key = 1;
    text += u"\r\nClave" + qor::FromUtf8(std::to_string(key)) + u" = Ana \u00AC 30 \u00AC Le\u00F3n";
  }
  return text;
}

void BM_LoadSection(benchmark::State& state) {
  const Text text = Section(static_cast<int>(state.range(0)), static_cast<Shape>(state.range(1)));
  qor::QorDividirSeccion reader;
  for (auto _ : state) {
    reader.SetConfigSeccion(text);
    benchmark::DoNotOptimize(reader.Count());
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  if (reader.Count() < 1) state.SkipWithError("nothing loaded");
}
BENCHMARK(BM_LoadSection)
    ->ArgsProduct({benchmark::CreateRange(1024, 32767, 2), {kDistinct, kFewKeys, kRepeatFirst}})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

// The later line's value by removing the present entry and adding again, line by line.
void BM_LoadByRemoveAndAdd(benchmark::State& state) {
  const Text text = Section(static_cast<int>(state.range(0)), static_cast<Shape>(state.range(1)));
  long count = 0;
  for (auto _ : state) {
    qor::Collection entries;
    for (const qor::config::LineSpan& span : qor::config::SplitLines(text)) {
      auto entry = qor::config::ParseEntry(qor::Trim(qor::TextView(text).substr(span.start, span.length)));
      if (!entry) continue;
      if (entries.HasKey(entry->key)) entries.Remove(qor::Variant(entry->key));
      entries.Add(qor::Variant(std::move(entry->value)), std::move(entry->key));
    }
    count = entries.Count();
    benchmark::DoNotOptimize(count);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  if (count < 1) state.SkipWithError("nothing loaded");
}
BENCHMARK(BM_LoadByRemoveAndAdd)
    ->ArgsProduct({benchmark::CreateRange(1024, 32767, 2), {kDistinct, kFewKeys, kRepeatFirst}})
    ->Unit(benchmark::kMicrosecond);

void BM_LookupColumn(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  qor::QorDividirSeccion reader;
  reader.SetConfigSeccion(Section(lines, kDistinct));
  const qor::Variant key(u"clave" + qor::FromUtf8(std::to_string(lines / 2)));
  const qor::Variant fallback(u"-");
  qor::Variant value;
  for (auto _ : state) {
    value = reader.ValorCol(key, u" ciudad ", fallback);
    benchmark::DoNotOptimize(value);
  }
  state.SetComplexityN(lines);
  if (value != qor::Variant(u"Le\u00F3n")) state.SkipWithError("wrong column");
}
BENCHMARK(BM_LookupColumn)->Range(1024, 32767)->Complexity(benchmark::o1);

void BM_LookupKey(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  qor::QorDividirSeccion reader;
  reader.SetConfigSeccion(Section(lines, kDistinct));
  const qor::Variant key(u"CLAVE" + qor::FromUtf8(std::to_string(lines - 1)));
  qor::Variant value;
  for (auto _ : state) {
    value = reader.ValorClave(key);
    benchmark::DoNotOptimize(value);
  }
  state.SetComplexityN(lines);
  if (value.IsMissing()) state.SkipWithError("key not found");
}
BENCHMARK(BM_LookupKey)->Range(1024, 32767)->Complexity(benchmark::o1);

}  // namespace

BENCHMARK_MAIN();
