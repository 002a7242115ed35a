// Reading an answer: TKyXMLDoc loads a ~1 MB answer envelope and reads one
// head field, against a bare pugixml parse of the same text, in the same run.
#include "KyXMLDoc.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <string>

namespace {

// An answer as the server sends it: no declaration, a head with its fields, a
// body with a large "serial_record" table text and many elements.
const std::string& AnswerText() {
  static const std::string text = [] {
    std::string t = "<ap><head><trade_code>586080</trade_code><succ_flag>0</succ_flag><ret_code>000000</ret_code>"
                    "<ret_info>交易成功</ret_info><ext_info></ext_info><serial_no>20240301093015000123</serial_no>"
                    "<organ_no>0101</organ_no><corp_no>C000123</corp_no><user_no>U01</user_no>"
                    "<acc_date>20240301</acc_date><acc_time>093015</acc_time><channel>1</channel></head><body>"
                    "<field_count>10</field_count><record_count>6000</record_count><serial_record>";
    char buf[256];
    for (int i = 0; i < 6000; ++i) {
      std::snprintf(buf, sizeof buf, "62220202%08d|北京甲模拟科技有限公司|95588%011d|货款|%d.%02d|20240301|CNY|", i, i * 7,
                    i % 100000, i % 100);
      t += buf;
    }
    t += "</serial_record>";
    for (int i = 0; t.size() < 1000000; ++i) {
      std::snprintf(buf, sizeof buf,
                    "<rec no=\"%d\"><acno>62220202%08d</acno><acname>上海乙模拟贸易有限公司</acname>"
                    "<amount>%d.%02d</amount><memo>往来款</memo></rec>",
                    i, i, i % 100000, i % 100);
      t += buf;
    }
    t += "</body></ap>";
    return t;
  }();
  return text;
}

std::string LoadAndRead(TKyXMLDoc& aDoc, const std::string& aText) {
  aDoc.LoadFromString(aText);
  return aDoc.GetChildNodeText("head", "ret_code");
}

const char* BareParse(pugi::xml_document& aDoc, const std::string& aText) {
  aDoc.load_buffer(aText.data(), aText.size());
  return aDoc.document_element().child("head").child_value("ret_code");
}

void BM_Answer_TKyXMLDoc(benchmark::State& state) {
  const std::string& text = AnswerText();
  TKyXMLDoc doc;
  for (auto _ : state) benchmark::DoNotOptimize(LoadAndRead(doc, text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Answer_TKyXMLDoc)->Unit(benchmark::kMillisecond);

void BM_Answer_BarePugixml(benchmark::State& state) {
  const std::string& text = AnswerText();
  pugi::xml_document doc;
  for (auto _ : state) benchmark::DoNotOptimize(BareParse(doc, text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Answer_BarePugixml)->Unit(benchmark::kMillisecond);

double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Both timed in every iteration, on the thread's CPU clock so that a busy
// machine does not skew one side; "ratio" is the figure that matters (goal:
// at most 1.5).
void BM_Answer_Ratio(benchmark::State& state) {
  const std::string& text = AnswerText();
  TKyXMLDoc doc;
  pugi::xml_document bare;
  double docSecs = 0, bareSecs = 0;
  constexpr int kBlock = 5;
  for (auto _ : state) {
    // Each side runs a block of loads in a row, as it would on its own.
    double t0 = ThreadSeconds();
    for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(LoadAndRead(doc, text));
    double t1 = ThreadSeconds();
    docSecs += t1 - t0;
    for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(BareParse(bare, text));
    bareSecs += ThreadSeconds() - t1;
  }
  state.counters["ratio"] = docSecs / bareSecs;
  state.counters["doc_ms"] = docSecs * 1e3 / static_cast<double>(state.iterations() * kBlock);
  state.counters["bare_ms"] = bareSecs * 1e3 / static_cast<double>(state.iterations() * kBlock);
  state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_Answer_Ratio)->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace

// A load frees a tree of a few megabytes and builds the next one. With glibc's
// default thresholds that memory goes back to the system on every load and
// the next load pays page faults for it, which swamps the parse itself and
// lands on whichever side happens to free at the top of the heap; both sides
// are measured with the memory kept instead.
int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
