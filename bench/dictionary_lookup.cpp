// Looking up interface texts in a translation dictionary: a usual one (many
// texts, a phrase or two each) and one where a single text has very many
// phrases with few distinct hints, as a hostile phrase file can make it.
#include <benchmark/benchmark.h>

#include <string>

#include "archive/dictionary/dictionary.h"

namespace {

void BM_LookupInAUsualDictionary(benchmark::State& state) {
  CDictionary dict;
  for (int i = 0; i < 20000; ++i)
    dict.AddPhrase("Text number " + std::to_string(i), i % 3 ? "" : "menu", "x");
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dict.FindPhrase("Text number " + std::to_string(i % 20000), "menu"));
    ++i;
  }
}
BENCHMARK(BM_LookupInAUsualDictionary);

void BM_LookupOfATextWithManyPhrases(benchmark::State& state) {
  CDictionary dict;
  for (int i = 0; i < 200000; ++i) dict.AddPhrase("Open", i % 2 ? "menu file" : "", "Ouvrir");
  for (auto _ : state) benchmark::DoNotOptimize(dict.FindPhrase("Open", "button"));
}
BENCHMARK(BM_LookupOfATextWithManyPhrases);

}  // namespace
