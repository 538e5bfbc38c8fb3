// The keyed collection against its former layout (a flat list of items with a map of keys
// to positions, renumbered by walking the whole map after each insertion or removal), at
// 1,000, 10,000 and 100,000 keyed items: emptying from the front by position and by key,
// filling by adding each item before the first or at the end, and reading by key and by
// consecutive positions. The former layout is quadratic in the first three: at 100,000 it
// is timed over the first 2,000 operations only (a full run takes minutes), so compare items
// per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "qor/core/value/Collection.h"
#include "qor/core/value/ValueOps.h"

namespace {

using qor::Text;
using qor::Variant;

// The former layout, as it stood, reduced to what the cases use.
class FlatCollection {
 public:
  void InsertAt(size_t pos, Variant item, std::optional<Text> key) {
    for (auto& entry : byKey_) {
      if (entry.second >= pos) ++entry.second;
    }
    if (key) byKey_.emplace(qor::UpperCase(*key), pos);
    values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(key));
  }
  void Add(Variant item, std::optional<Text> key) {
    if (key) byKey_.emplace(qor::UpperCase(*key), values_.size());
    values_.push_back(std::move(item));
    keys_.push_back(std::move(key));
  }
  size_t PositionOf(const Variant& index) const {
    if (index.IsText()) return byKey_.at(qor::UpperCase(index.TextRef()));
    return static_cast<size_t>(qor::ToInt32(index) - 1);
  }
  const Variant& Item(const Variant& index) const { return values_[PositionOf(index)]; }
  void Remove(const Variant& index) {
    const size_t pos = PositionOf(index);
    if (keys_[pos]) byKey_.erase(qor::UpperCase(*keys_[pos]));
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(pos));
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(pos));
    for (auto& entry : byKey_) {
      if (entry.second > pos) --entry.second;
    }
  }
  long Count() const { return static_cast<long>(values_.size()); }

 private:
  std::vector<Variant> values_;
  std::vector<std::optional<Text>> keys_;
  std::unordered_map<Text, size_t> byKey_;
};

Text KeyOf(long i) { return u"Clave" + qor::FromUtf8(std::to_string(i)); }

// The operations timed: all n, or the first range(1) of them when given.
long Operations(const benchmark::State& state) { return state.range(1) > 0 ? state.range(1) : state.range(0); }

template <class C>
void Fill(C& c, long n) {
  for (long i = 0; i < n; ++i) c.Add(Variant(static_cast<int32_t>(i)), KeyOf(i));
}

template <class C>
void BM_RemoveFirstByPosition(benchmark::State& state) {
  const long n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<C>();
    Fill(*c, n);
    state.ResumeTiming();
    for (long i = 0; i < Operations(state); ++i) c->Remove(Variant(int32_t{1}));
    state.PauseTiming();
    c.reset();  // what is left goes untimed
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * Operations(state));
}

template <class C>
void BM_RemoveFirstByKey(benchmark::State& state) {
  const long n = state.range(0);
  std::vector<Variant> keys;
  for (long i = 0; i < Operations(state); ++i) keys.emplace_back(KeyOf(i));
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<C>();
    Fill(*c, n);
    state.ResumeTiming();
    for (const Variant& key : keys) c->Remove(key);
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * Operations(state));
}

// Each item added before the first, to a collection that already holds n - operations.
template <class C>
void BM_AddBeforeFirst(benchmark::State& state) {
  const long n = state.range(0), already = n - Operations(state);
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<C>();
    Fill(*c, std::max(already, 1L));
    state.ResumeTiming();
    for (long i = std::max(already, 1L); i < n; ++i) c->InsertAt(0, Variant(static_cast<int32_t>(i)), KeyOf(i));
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (n - std::max(already, 1L)));
}

// The common case, for what the tree costs there: keyed items added at the end.
template <class C>
void BM_AddAtEnd(benchmark::State& state) {
  const long n = state.range(0);
  for (auto _ : state) {
    auto c = std::make_unique<C>();
    Fill(*c, n);
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

template <class C>
void BM_ItemByKey(benchmark::State& state) {
  const long n = state.range(0);
  C c;
  Fill(c, n);
  std::vector<Variant> keys;
  for (long i = 0; i < n; i += 7) keys.emplace_back(KeyOf(i));
  for (auto _ : state) {
    for (const Variant& key : keys) benchmark::DoNotOptimize(&c.Item(key));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

template <class C>
void BM_ItemByPositionInOrder(benchmark::State& state) {
  const long n = state.range(0);
  C c;
  Fill(c, n);
  for (auto _ : state) {
    for (int32_t i = 1; i <= n; ++i) benchmark::DoNotOptimize(&c.Item(Variant(i)));
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The collection's own AddBefore, under the name the flat layout's insertion has here.
class TreeCollection : public qor::Collection {
 public:
  void InsertAt(size_t pos, Variant item, std::optional<Text> key) {
    AddBefore(std::move(item), Variant(static_cast<int32_t>(pos + 1)), std::move(key));
  }
};

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1000, 0})->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
}
// The quadratic cases of the former layout: the first 2,000 operations at the largest size.
void FlatSizes(benchmark::internal::Benchmark* b) {
  b->Args({1000, 0})->Args({10000, 0})->Args({100000, 2000})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_RemoveFirstByPosition, TreeCollection)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_RemoveFirstByPosition, FlatCollection)->Apply(FlatSizes);
BENCHMARK_TEMPLATE(BM_RemoveFirstByKey, TreeCollection)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_RemoveFirstByKey, FlatCollection)->Apply(FlatSizes);
BENCHMARK_TEMPLATE(BM_AddBeforeFirst, TreeCollection)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_AddBeforeFirst, FlatCollection)->Apply(FlatSizes);
BENCHMARK_TEMPLATE(BM_AddAtEnd, TreeCollection)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_AddAtEnd, FlatCollection)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_ItemByKey, TreeCollection)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_ItemByKey, FlatCollection)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_ItemByPositionInOrder, TreeCollection)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_ItemByPositionInOrder, FlatCollection)->Apply(Sizes);

BENCHMARK_MAIN();
