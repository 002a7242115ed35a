// The console's navigation for a user with 5,000 rights rows (10 groups of
// 10 businesses of 50 functions; one function in ten hidden from menus):
// the group tabs, then the function tree of every group in turn, as a user
// going through the tabs sees them. The baseline reads the same rows into a
// bare QStandardItemModel tree (group, business, function); each iteration
// measures both, and "time_ratio" is navigation / bare tree (target: within
// 3).
#include "KyFuncTree.h"
#include "KyGroupTabBar.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStandardItemModel>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kGroups = 10;
constexpr int kBusinesses = 10;
constexpr int kFunctions = 50;

struct Tables {
  TKyStrQuery Rights;
  TKyStrQuery Trades;
  Tables() {
    std::string rights = "TR_CODE|TR_NAME|BUSI_CODE|BUSI_NAME|RESERVED1|RESERVED2|";
    std::string trades = "TR_CODE|TR_NAME|ATTRIBUTE|";
    int rows = 0;
    for (int g = 0; g < kGroups; ++g)
      for (int b = 0; b < kBusinesses; ++b)
        for (int f = 0; f < kFunctions; ++f, ++rows) {
          const std::string code = std::to_string(600000 + rows);
          const std::string name = "业务功能" + code;
          rights += code + "|" + name + "|B" + std::to_string(g * 100 + b) + "|业务" + std::to_string(b) + "|G" +
                    std::to_string(g) + "|分组" + std::to_string(g) + "|";
          trades += code + "|" + name + "|" + (f % 10 == 9 ? "000000010000" : "000000000000") + "|";
        }
    Rights.LoadFromString(rights, 6, rows);
    Trades.LoadFromString(trades, 3, rows);
  }
};

// The same rows as a tree of a bare model: a hash finds each group's and
// business's node.
void BareTree(const TKyStrQuery& aRights) {
  QStandardItemModel model;
  QHash<QString, QStandardItem*> nodes;
  for (int r = 1; r <= aRights.RecordCount(); ++r) {
    const QString group = QString::fromStdString(aRights.GetFieldValue(5, r));
    QStandardItem*& groupNode = nodes[group];
    if (!groupNode) {
      groupNode = new QStandardItem(QString::fromStdString(aRights.GetFieldValue(6, r)));
      model.appendRow(groupNode);
    }
    const QString business = QString::fromStdString(aRights.GetFieldValue(3, r));
    QStandardItem*& businessNode = nodes[business];
    if (!businessNode) {
      businessNode = new QStandardItem(QString::fromStdString(aRights.GetFieldValue(4, r)));
      groupNode->appendRow(businessNode);
    }
    businessNode->appendRow(new QStandardItem(QString::fromStdString(aRights.GetFieldValue(2, r))));
  }
  benchmark::DoNotOptimize(model.rowCount());
}

void Navigation(ky::GroupTabBar& aTabs, QTreeWidget& aTree) {
  while (aTabs.count() > 0) aTabs.removeTab(0);
  const ky::MenuRights rights;
  const auto tabs = ky::ModuleGroupTabs(rights, nullptr);
  for (const ky::ModuleGroupTab& tab : tabs) aTabs.addTab(ky::VerticalCaption(tab.Name));
  for (const ky::ModuleGroupTab& tab : tabs) ky::FillFuncTree(&aTree, tab.Code, {}, rights);
}

void BM_TabsAndTrees5000Rights(benchmark::State& state) {
  Tables tables;
  gKyUserPopedomQuery = &tables.Rights;
  gKyTradeCodeQuery = &tables.Trades;
  ky::GroupTabBar tabs;
  QTreeWidget tree;
  double bare = 0, navigation = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    BareTree(tables.Rights);
    const qint64 b = clock.nsecsElapsed();
    clock.restart();
    Navigation(tabs, tree);
    const qint64 n = clock.nsecsElapsed();
    if (tabs.count() != kGroups) state.SkipWithError("tabs incomplete");
    bare += double(b);
    navigation += double(n);
    state.SetIterationTime(double(n) / 1e9);
  }
  gKyUserPopedomQuery = nullptr;
  gKyTradeCodeQuery = nullptr;
  state.counters["bare_tree_ms"] = bare / 1e6 / double(state.iterations());
  state.counters["navigation_ms"] = navigation / 1e6 / double(state.iterations());
  state.counters["time_ratio"] = navigation / bare;
}
BENCHMARK(BM_TabsAndTrees5000Rights)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
