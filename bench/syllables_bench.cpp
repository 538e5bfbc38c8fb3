// Spanish syllables against libhyphen with the Spanish patterns, on the whole Spanish word
// list, in the same run. Each benchmark handles every word of the list once per iteration,
// so items per second are words per second; the ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "qor/core/value/Text.h"
#include "qor/text/QorCadenas.h"
#include "qor/text/syllables.h"

#if QOR_HAVE_HYPHEN
#include <hyphen.h>
#endif

namespace {

// The words of the tests; the hyphenation patterns belong to the peer library's package.
constexpr const char* kWordList = QOR_SOURCE_DIR "/tests/data/text/palabras.txt";
constexpr const char* kPatterns = "/usr/share/hyphen/hyph_es_ES.dic";

struct WordList {
  std::vector<qor::Text> words;    // as the library takes them
  std::vector<std::string> lower;  // lower-case UTF-8, as libhyphen takes them
  size_t longest = 0;
};

const WordList& Words() {
  static const WordList list = [] {
    WordList l;
    std::ifstream in(kWordList);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      l.words.push_back(qor::FromUtf8(line));
      l.lower.push_back(qor::ToUtf8(qor::LowerCase(l.words.back())));
      l.longest = std::max(l.longest, l.lower.back().size());
    }
    return l;
  }();
  return list;
}

bool HaveWords(benchmark::State& state) {
  if (!Words().words.empty()) return true;
  state.SkipWithError("no word list at tests/data/text/palabras.txt");
  return false;
}

// The public operation: a collection of syllable texts per word.
void BM_SepararEnSilabas(benchmark::State& state) {
  if (!HaveWords(state)) return;
  const WordList& list = Words();
  long syllables = 0;
  for (auto _ : state) {
    for (const qor::Text& w : list.words) {
      std::shared_ptr<qor::Collection> c = qor::QorCadenas::SepararEnSilabas(w);
      syllables += c->Count();
    }
    benchmark::DoNotOptimize(syllables);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * list.words.size()));
  state.counters["syllables/word"] = static_cast<double>(syllables) / (state.iterations() * list.words.size());
}
BENCHMARK(BM_SepararEnSilabas)->Unit(benchmark::kMillisecond);

// The splitter stage alone: syllable boundaries into a reused buffer.
void BM_SplitSyllables(benchmark::State& state) {
  if (!HaveWords(state)) return;
  const WordList& list = Words();
  std::vector<qor::text::SyllableSpan> spans;
  spans.reserve(64);
  size_t syllables = 0;
  for (auto _ : state) {
    for (const qor::Text& w : list.words) {
      spans.clear();
      qor::text::SplitSyllables(w, spans);
      syllables += spans.size();
    }
    benchmark::DoNotOptimize(syllables);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * list.words.size()));
}
BENCHMARK(BM_SplitSyllables)->Unit(benchmark::kMillisecond);

#if QOR_HAVE_HYPHEN
// libhyphen: hyphenation points of each lower-case word, buffers reused.
void BM_Libhyphen(benchmark::State& state) {
  if (!HaveWords(state)) return;
  HyphenDict* dict = hnj_hyphen_load(kPatterns);
  if (!dict) {
    state.SkipWithError("no Spanish hyphenation patterns (Debian package hyphen-es)");
    return;
  }
  const WordList& list = Words();
  std::vector<char> hyphens(list.longest + 5);
  size_t points = 0;
  for (auto _ : state) {
    for (const std::string& w : list.lower) {
      char** rep = nullptr;
      int* pos = nullptr;
      int* cut = nullptr;
      hnj_hyphen_hyphenate2(dict, w.data(), static_cast<int>(w.size()), hyphens.data(), nullptr, &rep, &pos, &cut);
      for (size_t i = 0; i < w.size(); ++i) points += hyphens[i] & 1;
      if (rep) {
        for (size_t i = 0; i < w.size(); ++i) std::free(rep[i]);
        std::free(rep);
        std::free(pos);
        std::free(cut);
      }
    }
    benchmark::DoNotOptimize(points);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * list.lower.size()));
  hnj_hyphen_free(dict);
}
BENCHMARK(BM_Libhyphen)->Unit(benchmark::kMillisecond);
#endif

// The splitters and the section cutter over growing texts: bytes per second stay level when
// the work is linear in the input.
qor::Text SampleText(size_t characters) {
  const qor::Text piece = u"Hola, mundo; año (2026) ¿qué tal? fin.\r\n";
  qor::Text text;
  while (text.size() + piece.size() <= characters) text += piece;
  return text;
}

void BM_SplitWords(benchmark::State& state) {
  const qor::Text text = SampleText(static_cast<size_t>(state.range(0)));
  size_t elements = 0;
  for (auto _ : state) {
    elements += qor::QorCadenas::SplitWords(text).size();
    benchmark::DoNotOptimize(elements);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * sizeof(char16_t)));
}
BENCHMARK(BM_SplitWords)->Range(1 << 8, 1 << 14);

void BM_MidSeccion(benchmark::State& state) {
  qor::Text text = u"[OTRA]\r\nk=v\r\n[FINSECCION]\r\n[Datos]\r\n";
  const qor::Text body = SampleText(static_cast<size_t>(state.range(0)));
  text += body + u"[FINSECCION]" + body + u"[Fin]\r\n";
  size_t length = 0;
  for (auto _ : state) {
    length += qor::QorCadenas::MidSeccion(text, u"DATOS", u"FIN").size();
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * sizeof(char16_t)));
}
BENCHMARK(BM_MidSeccion)->Range(1 << 8, 1 << 16);

// Prints the usual table, then each of ours as a multiple of libhyphen's words per second
// (with --benchmark_repetitions, of the medians).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Single runs, or the median when repetitions are asked for.
      if (r.error_occurred || !(r.aggregate_name.empty() || r.aggregate_name == "median")) continue;
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates_[r.run_name.function_name] = it->second;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto peer = rates_.find("BM_Libhyphen");
    if (peer == rates_.end()) return;
    for (const auto& [name, rate] : rates_) {
      if (name == peer->first) continue;
      std::printf("%s / BM_Libhyphen: %.2fx words per second (%.0f vs %.0f)\n", name.c_str(), rate / peer->second, rate,
                  peer->second);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
