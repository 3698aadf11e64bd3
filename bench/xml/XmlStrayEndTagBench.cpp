// A damaged text of many open start tags followed by as many stray end tags (N "<a>", then N
// "</b>": every end tag matches nothing while the N elements are open), against well-formed
// documents of the same size, parsed in turn in the same run:
//   - Generated: the generated benchmark document (elements with attributes, text, comments;
//     about an eighth as many elements per byte as the damaged text);
//   - Nested: N "<a>" then N "</a>", the same tags and element count as the damaged text, each
//     end tag closing the innermost element.
// Both sides time Parse() alone on a document whose UTF-16 text was set beforehand; the index
// and report are rebuilt each round. The target: the damaged text within 2x the well-formed.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "bench/SideBySide.h"
#include "XmlBenchDocuments.h"
#include "xml/XmlDocument.h"

namespace {

constexpr std::size_t kTextBytes = 546'000;

// N start tags "<a>", then N end tags named `endName`.
std::u16string OpenThenEnd(std::size_t bytes, std::u16string_view endName) {
  const std::size_t pairs = bytes / (5 + 2 * endName.size());
  std::u16string text;
  for (std::size_t k = 0; k < pairs; ++k) text += u"<a>";
  for (std::size_t k = 0; k < pairs; ++k) text.append(u"</").append(endName).append(u">");
  return text;
}

void CompareWithStrayEndTags(benchmark::State& state, std::u16string wellFormedText) {
  CXmlDocument wellFormed(std::move(wellFormedText));
  CXmlDocument damaged(OpenThenEnd(kTextBytes, u"b"));
  if (!wellFormed.IsWellFormed()) {
    state.SkipWithError("the well-formed side is not well-formed");
    return;
  }
  const BenchSide wellFormedSide{"wellformed", [&] {
                                   benchmark::DoNotOptimize(wellFormed.Parse());
                                   return true;
                                 }};
  const BenchSide damagedSide{"stray", [&] {
                                benchmark::DoNotOptimize(damaged.Parse());
                                return true;
                              }};
  RunSideBySide(state, wellFormedSide, damagedSide);
  state.counters["wellformed_chars"] = static_cast<double>(wellFormed.GetDocumentText().size());
  state.counters["stray_chars"] = static_cast<double>(damaged.GetDocumentText().size());
}

void BM_Parse546KB_WellFormedGenerated_vs_StrayEndTags(benchmark::State& state) {
  CompareWithStrayEndTags(state, Utf16Of(MakeBenchDocument(kTextBytes)));
}

void BM_Parse546KB_WellFormedNested_vs_StrayEndTags(benchmark::State& state) {
  CompareWithStrayEndTags(state, OpenThenEnd(kTextBytes, u"a"));
}

}  // namespace

BENCHMARK(BM_Parse546KB_WellFormedGenerated_vs_StrayEndTags)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Parse546KB_WellFormedNested_vs_StrayEndTags)->Unit(benchmark::kMillisecond)->MinTime(1.0);

