// A form laid out by the form settings: captions, places and sizes changed,
// a control hidden, an edit stretched with its group box, tab pages and grid
// columns re-labelled, as the bank's settings file asks; then filled from a
// form-data file as a reviewer sees an entered trade. Shown in a window, or,
// with "--shots <dir>", grabbed into <dir>/form_settings.png.
#include "KyFormDataTestForm.h"
#include "KyFormSet.h"
#include "KyShareUnit.h"
#include "KySkinScheme.h"
#include "KyXMLDoc.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

namespace {

// The settings document this gallery lays its form out by. rdoB and clrMark carry Visible="False",
// and grdList nests one element per column, colName and colAmount.
const char* const kSettings = R"(<?xml version="1.0" encoding="gb2312"?>
<KyFormSet>
  <frmFormData Width="660" Height="440">
    <lblTitle Left="8" Top="8" Height="24" Width="400" Anchors="1100" Align="0" Visible="True" Alignment="0" Caption="对外付款 — 复核"/>
    <pnlTop Left="0" Top="0" Height="40" Width="660" Anchors="1110" Align="1" Visible="True" Alignment="0"/>
    <grpInput Width="420" Caption="付款人信息"/>
    <edtAccNo Left="10" Top="24" Height="24" Width="180" Anchors="1100" Align="0" Visible="True" Alignment="0" LimitType="1" LimitText="0123456789" MaxLength="0"/>
    <edtBank Left="200" Top="24" Height="24" Width="200" Anchors="1110" Align="0" Visible="True" Alignment="0" MaxLength="40" TabOrder="0"/>
    <rdoB Left="0" Top="0" Height="0" Width="0" Anchors="" Align="0" Visible="False"/>
    <rdoA Left="140" Top="152" Height="24" Width="120" Anchors="1100" Align="0" Visible="True" Alignment="0"/>
    <pgcMain Left="436" Top="48" Height="300" Width="216" Anchors="1111" Align="0" Visible="True"/>
    <grdList Width="560"><colName HeaderCaption="收款户名" Width="300"/><colAmount HeaderCaption="付款金额" Width="160"/></grdList>
    <imgLogo Left="620" Top="4" Anchors="0110" Align="0" Visible="True"/>
    <clrMark Left="0" Top="0" Height="24" Width="120" Anchors="" Align="0" Visible="False" LimitType="0" LimitText=""/>
    <btnHelp Left="624" Top="334" Visible="True"/>
    <btnOK Left="572" Top="368" Height="28" Width="80" Anchors="0011" Align="0" Visible="True" Alignment="2"/>
  </frmFormData>
</KyFormSet>)";

// Fills every control before KyInitFormSet runs, so the picture shows the settings and the entered
// trade together. main must point gKyFormSet at the settings document before calling this; the
// caller owns the form that is returned.
kytest::FormDataTestForm* SettingsForm() {
  auto* form = new kytest::FormDataTestForm(QStringLiteral("frmFormData_1"));
  form->setWindowTitle(QStringLiteral("对外付款"));
  form->lblTitle->setText(QStringLiteral("对外付款"));
  form->edtAccNo->setText(QStringLiteral("6222020200012345678"));
  form->edtBank->setText(QStringLiteral("中国工商银行北京分行营业部"));
  form->edtAmount->SetValue(1234567.8);
  // The currency combo gets its only item before index 0 is selected.
  form->cbbCurr->AddItemValue(QStringLiteral("人民币"), QStringLiteral("01"));
  form->cbbCurr->setCurrentIndex(0);
  form->cbbPurpose->setEditText(QStringLiteral("货款"));
  form->chkUrgent->setChecked(true);
  form->rdoA->setChecked(true);
  form->memNote->SetText(QStringLiteral("十二月货款，请于月底前付清。"));
  form->redRemark->SetText(QStringLiteral("复核意见：同意"));
  // The returned node head becomes the parent of the second node, giving a two-level tree.
  QTreeWidgetItem* head = form->tvOrgan->AddNode(nullptr, QStringLiteral("总行"));
  form->tvOrgan->AddNode(head, QStringLiteral("北京分行"));
  form->tvOrgan->expandAll();
  // Row 0 must exist before its two cells are set.
  form->grdList->AddRow(1);
  form->grdList->SetCellText(0, 0, QStringLiteral("北京某某贸易有限公司"));
  form->grdList->SetCellValue(0, 1, 1234567.8);
  KyInitFormSet(form);
  return form;
}

} // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  TKyXMLDoc settings(kSettings);
  // The global points at main's local document. It is cleared again before the document goes out
  // of scope.
  gKyFormSet = &settings;
  kytest::FormDataTestForm* form = SettingsForm();
  ky::ApplySkinScheme(form, gCurrSkinScheme);
  const QStringList args = app.arguments();
  // indexOf gives -1 when the option is absent. Requiring shots > 0 skips the program name at
  // index 0, and shots + 1 < size requires a directory after the option.
  const int shots = int(args.indexOf(QStringLiteral("--shots")));
  int rc = 0;
  form->show();
  if (shots > 0 && shots + 1 < args.size()) {
    QDir().mkpath(args[shots + 1]);
    // Lets the shown form lay itself out and paint before it is grabbed.
    QApplication::processEvents();
    const QString file = args[shots + 1] + "/form_settings.png";
    form->grab().save(file);
    std::printf("%s\n", qPrintable(file));
  } else {
    rc = app.exec();
  }
  // The form has no parent, so main deletes it.
  delete form;
  gKyFormSet = nullptr;
  return rc;
}
