// Opening a docked module form with 200 inputs, up to its first paint: the
// page, the form with its toolbar, the first-show step (cleared inputs,
// read-only look, colour scheme) and the painting of everything. The
// baseline is the same 200 widgets in a bare QWidget, shown and painted; each
// iteration measures both, and "ratio" is docked / bare (target: within 1.5).
#include "KyFormDockModuleBase.h"
#include "KyModuleTestSupport.h"
#include "RzComboBox.h"
#include "RzEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>

#include <benchmark/benchmark.h>

namespace {

constexpr int kInputs = 200;

// 200 inputs in rows of four: edits, code combo boxes and check boxes, each
// with its label, as a large entry form lays them out.
void AddInputs(QWidget* aParent) {
  auto* grid = new QGridLayout(aParent);
  for (int i = 0; i < kInputs; ++i) {
    const int row = i / 4, column = (i % 4) * 2;
    grid->addWidget(new QLabel(QStringLiteral("字段%1:").arg(i), aParent), row, column);
    QWidget* input = nullptr;
    switch (i % 4) {
    case 0:
    case 1: {
      auto* edit = new TRzEdit(aParent);
      edit->setText(QStringLiteral("数据%1").arg(i));
      input = edit;
      break;
    }
    case 2: {
      auto* combo = new TRzComboBox(aParent);
      combo->FillCodeItems({{"01", "人民币"}, {"14", "美元"}});
      input = combo;
      break;
    }
    default:
      input = new QCheckBox(aParent);
    }
    input->setObjectName(QStringLiteral("input%1").arg(i));
    grid->addWidget(input, row, column + 1);
  }
}

class BenchForm : public TfrmDockModuleBase {
public:
  using TfrmDockModuleBase::TfrmDockModuleBase;
  void Build() { AddInputs(pnlData); }
};

QApplication* App() {
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return app;
}

// Shown and painted: the events of the show (polish, layout, the first
// update) run, then everything paints once.
void ShowAndPaint(QWidget* aWindow) {
  aWindow->show();
  QApplication::processEvents();
  aWindow->repaint();
}

qint64 BareNanoseconds() {
  QElapsedTimer clock;
  clock.start();
  QWidget window;
  window.resize(900, 650);
  AddInputs(&window);
  ShowAndPaint(&window);
  return clock.nsecsElapsed();
}

qint64 DockedNanoseconds(kytest::HostWindow& aHost) {
  QElapsedTimer clock;
  clock.start();
  TModuleInfo info;
  info.ModuleCode = "5860800";
  info.ModuleName = "基金购买";
  ky::ModuleSheet* sheet = aHost.Host->NewSheet(info);
  auto* form = new BenchForm(*sheet->ModuleInfo(), akAppend);
  form->Build();
  form->show();
  ShowAndPaint(&aHost.Window);
  const qint64 elapsed = clock.nsecsElapsed();
  aHost.Host->ClosePage(sheet);
  kytest::Settle();
  return elapsed;
}

void BM_OpenDockedForm200Inputs(benchmark::State& state) {
  App();
  kytest::HostWindow host;
  QApplication::processEvents();
  double bare = 0, docked = 0;
  for (auto _ : state) {
    const qint64 b = BareNanoseconds();
    const qint64 d = DockedNanoseconds(host);
    bare += double(b);
    docked += double(d);
    state.SetIterationTime(double(d) / 1e9);
  }
  state.counters["bare_ms"] = bare / 1e6 / double(state.iterations());
  state.counters["docked_ms"] = docked / 1e6 / double(state.iterations());
  state.counters["ratio"] = docked / bare;
}
BENCHMARK(BM_OpenDockedForm200Inputs)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
