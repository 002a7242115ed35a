#include "KyFormGridSchemeNameEdit.h"

#include "KyDialogParts.h"
#include "KyFormFunction.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "RzEdit.h"
#include "RzPanel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The dialog slot given to ky::RunModal together with the factory and result callbacks below.
TfrmGridSchemeNameEdit* frmGridSchemeNameEdit = nullptr;
}

TfrmGridSchemeNameEdit::TfrmGridSchemeNameEdit(QWidget* aParent) : TfrmBase(aParent) {
  setObjectName(QStringLiteral("frmGridSchemeNameEdit"));
  setWindowTitle(QStringLiteral("显示方案"));
  SetFixedDialog(320, 103, "DataGridColumnSet");

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  TRzPanel* panel = ky::MakeGradientPanel(this);
  panel->setObjectName(QStringLiteral("pnlName"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(15, 14, 15, 10);
  column->setSpacing(12);
  auto* nameRow = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("方案名称:"), panel);
  nameRow->addWidget(label);
  edtSchemeName = new TRzEdit(panel);
  edtSchemeName->setObjectName(QStringLiteral("edtSchemeName"));
  edtSchemeName->SetMaxLength(50);
  // Lets eventFilter see key presses in the name edit.
  edtSchemeName->installEventFilter(this);
  label->setBuddy(edtSchemeName);
  nameRow->addWidget(edtSchemeName, 1);
  column->addLayout(nameRow);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnOK = ky::AddButton(buttons, QStringLiteral("确定(&O)"), "btnOK");
  btnCancel = ky::AddButton(buttons, QStringLiteral("取消(&C)"), "btnCancel");
  column->addLayout(buttons);
  outer->addWidget(panel);

  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TfrmGridSchemeNameEdit::Init() {
  QString error = TfrmBase::Init();
  if (error.isEmpty()) {
    ky::SetControlReadOnly(edtSchemeName, false);
    edtSchemeName->setText(ky::Q(SchemeName));
    edtSchemeName->selectAll();
    edtSchemeName->setFocus();
    // Enter in the name moves on; it never confirms through a default button.
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
  }
  if (!error.isEmpty()) StartInitFailure(error);
  return error;
}

QString TfrmGridSchemeNameEdit::InitErrorMessage() const { return QStringLiteral("初始化显示方案名称编辑窗体出错！"); }

// When KyEnterToTab leaves the key at 0, the press is swallowed so the edit never receives it.
bool TfrmGridSchemeNameEdit::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched == edtSchemeName && aEvent->type() == QEvent::KeyPress) {
    int key = static_cast<QKeyEvent*>(aEvent)->key();
    KyEnterToTab(this, key);
    if (key == 0) return true;
  }
  return TfrmBase::eventFilter(aWatched, aEvent);
}

void TfrmGridSchemeNameEdit::btnOKClick() {
  // Trimmed, so a name made only of spaces counts as empty, and the stored name carries no outer
  // spaces.
  const QString name = edtSchemeName->text().trimmed();
  if (name.isEmpty()) {
    KyMessageInformation("方案名称不能为空！");
    edtSchemeName->setFocus();
    return;
  }
  SchemeName = ky::S(name);
  accept();
}

// Returns 0 and updates aName when the user confirms, and -1 on cancel with aName untouched. A
// negative result that comes with an error text is reported here.
int LoadGridSchemeNameEdit(std::string& aName) {
  auto make = [&] {
    auto dialog = std::make_unique<TfrmGridSchemeNameEdit>();
    dialog->SchemeName = aName;
    return dialog;
  };
  auto confirmed = [&](TfrmGridSchemeNameEdit& aDialog) {
    if (aDialog.result() != QDialog::Accepted) return -1;
    aName = aDialog.SchemeName;
    return 0;
  };
  std::string error;
  const int rc = ky::RunModal(frmGridSchemeNameEdit, "%s", error, make, confirmed);
  if (rc < 0 && !error.empty()) KyMessageError("加载显示方案名称编辑窗体出错！", error);
  return rc;
}
