/*
 * Defines the seven code kinds that the code pickers offer, looks one up by index, splits "|"
 * lists into entries and adds the confirm button beside a picker's close button. A kind's position
 * in the table is its number, so FindCodeKind depends on the table's order.
 */
#include "KyCodeKinds.h"

#include "KyFormModalModuleBase.h"
#include "KyQtText.h"
#include "RzPanel.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace ky {

namespace {

// Index order is the kind number; kinds 5 and 6 have no single-picker label.
constexpr CodeKind kKinds[] = {
    {"机构", "机构选择", "机    构:", "请先选择机构！"},
    {"企业", "企业选择", "企    业:", "请先选择企业！"},
    {"用户", "用户选择", "用    户:", "请先选择用户！"},
    {"角色", "角色选择", "角    色:", "请先选择角色！"},
    {"模版", "模版选择", "模    版:", "请先选择模版！"},
    {"交易", "交易选择", nullptr, "请先选择交易！"},
    {"功能", "功能选择", nullptr, "请先选择功能！"},
};

} // namespace

const CodeKind* FindCodeKind(int aCodeKind) {
  if (aCodeKind < 0 || aCodeKind >= int(std::size(kKinds))) return nullptr;
  return &kKinds[aCodeKind];
}

QStringList SplitCodeList(const std::string& aList) {
  // E.g. "a||b|" gives "a" and "b".
  return Q(aList).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

TModuleInfo PickerModule(const char* aName) {
  TModuleInfo info;
  info.ModuleName = aName;
  return info;
}

QPushButton* AddSaveButton(TfrmModalModuleBase* aPicker) {
  QPushButton* close = aPicker->btnClose;
  close->setText(QStringLiteral("取消(&C)"));
  auto* row = static_cast<QHBoxLayout*>(aPicker->pnlControl->layout());
  auto* save = new QPushButton(QStringLiteral("确定(&O)"));
  save->setObjectName(QStringLiteral("btnSave"));
  // Copies the close button's current size so both buttons match.
  save->setFixedSize(close->size());
  save->setIcon(TfrmModalModuleBase::imlControl16(12));
  save->setAutoDefault(false);
  // Inserting at close's index puts save to its left; the spacing then goes at close's new index,
  // between them.
  row->insertWidget(row->indexOf(close), save);
  row->insertSpacing(row->indexOf(close), 6);
  return save;
}

} // namespace ky
