// A form with every control the form settings and the form data handle,
// named as a form's components are, for the tests and the gallery.
#pragma once

#include "KyCodeSelect.h"
#include "KyImage.h"
#include "KyPassEdit.h"
#include "NextGrid.h"
#include "RzBitBtn.h"
#include "RzBorder.h"
#include "RzButtonEdit.h"
#include "RzBmpButton.h"
#include "RzCheckBox.h"
#include "RzColorEdit.h"
#include "RzCheckList.h"
#include "RzCheckTree.h"
#include "RzComboBox.h"
#include "RzDateTimeEdit.h"
#include "RzDateTimePicker.h"
#include "RzEdit.h"
#include "RzGroupBox.h"
#include "RzListBox.h"
#include "RzMemo.h"
#include "RzNumericEdit.h"
#include "RzPageControl.h"
#include "RzPanel.h"
#include "RzRadioButton.h"
#include "RzRichEdit.h"
#include "RzTabSheet.h"
#include "RzTreeView.h"

#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <tuple>

namespace kytest {

// The object name starts with the form key frmFormData. Instances named "frmFormData_1" and so on
// keep that key up to the first "_", so they match the same settings element and saved files. Each
// field name equals its control's object name.
class FormDataTestForm : public QWidget {
public:
  // Every control is built and named in the constructor, so each instance carries the same
  // component names in the same parent tree.
  explicit FormDataTestForm(const QString& aName = QStringLiteral("frmFormData")) {
    setObjectName(aName);
    resize(640, 420);
    // Make gives each control its parent, its object name and a position relative to that parent.
    pnlTop = Make<TRzPanel>(this, "pnlTop", 0, 0, 640, 40);
    lblTitle = Make<QLabel>(pnlTop, "lblTitle", 8, 8, 200, 24);
    lblTitle->setText(QStringLiteral("交易信息"));
    clrMark = Make<TRzColorEdit>(pnlTop, "clrMark", 440, 8, 120, 24);
    imgLogo = Make<TImage>(pnlTop, "imgLogo", 600, 4, 32, 32);
    imgLogo->SetPicture(Emblem(QStringLiteral("¥"), 32));
    grpInput = Make<TRzGroupBox>(this, "grpInput", 8, 48, 400, 300);
    grpInput->setTitle(QStringLiteral("录入"));
    edtAccNo = Make<TRzEdit>(grpInput, "edtAccNo", 10, 24, 180, 24);
    edtBank = Make<TRzButtonEdit>(grpInput, "edtBank", 200, 24, 180, 24);
    edtAmount = Make<TRzNumericEdit>(grpInput, "edtAmount", 10, 56, 180, 24);
    // The settings test replaces this display format with "0.000" and then checks the formatted
    // value.
    edtAmount->SetDisplayFormat(QStringLiteral(",0.00"));
    edtPass = Make<TKyPassEdit>(grpInput, "edtPass", 200, 56, 180, 24);
    cbbCurr = Make<TRzComboBox>(grpInput, "cbbCurr", 10, 88, 180, 24);
    cbbPurpose = Make<TRzComboBox>(grpInput, "cbbPurpose", 200, 88, 180, 24);
    // Editable, so its current text can be free text that matches no item, as Fill sets it.
    cbbPurpose->setEditable(true);
    dtpDate = Make<TRzDateTimePicker>(grpInput, "dtpDate", 10, 120, 180, 24);
    dteTime = Make<TRzDateTimeEdit>(grpInput, "dteTime", 200, 120, 180, 24);
    // etTime makes this edit hold a time; the round trip compares it as a QTime.
    dteTime->SetEditType(etTime);
    chkUrgent = Make<TRzCheckBox>(grpInput, "chkUrgent", 10, 152, 120, 24);
    chkUrgent->setText(QStringLiteral("加急"));
    rdoA = Make<TRzRadioButton>(grpInput, "rdoA", 140, 152, 80, 24);
    rdoA->setText(QStringLiteral("对公"));
    rdoB = Make<TRzRadioButton>(grpInput, "rdoB", 230, 152, 80, 24);
    rdoB->setText(QStringLiteral("对私"));
    memNote = Make<TRzMemo>(grpInput, "memNote", 10, 184, 180, 100);
    redRemark = Make<TRzRichEdit>(grpInput, "redRemark", 200, 184, 180, 100);
    pgcMain = Make<TRzPageControl>(this, "pgcMain", 416, 48, 216, 300);
    // Created without a parent and handed to the page control by addTab.
    tabTree = Make<TRzTabSheet>(nullptr, "tabTree", 0, 0, 0, 0);
    tabChecks = Make<TRzTabSheet>(nullptr, "tabChecks", 0, 0, 0, 0);
    // tabChecks becomes tab index 1, the tab the settings test expects hidden through
    // isTabVisible(1).
    pgcMain->addTab(tabTree, QStringLiteral("机构"));
    pgcMain->addTab(tabChecks, QStringLiteral("权限"));
    tabLists = Make<TRzTabSheet>(nullptr, "tabLists", 0, 0, 0, 0);
    pgcMain->addTab(tabLists, QStringLiteral("列表"));
    // The code selector and both lists sit on the third tab. The tree view and the check tree each
    // sit on a tab of their own.
    cdsAccount = Make<TKyCodeSelect>(tabLists, "cdsAccount", 4, 4, 200, 24);
    lstBank = Make<TRzListBox>(tabLists, "lstBank", 4, 34, 200, 100);
    chlRight = Make<TRzCheckList>(tabLists, "chlRight", 4, 140, 200, 120);
    tvOrgan = Make<TRzTreeView>(tabTree, "tvOrgan", 4, 4, 200, 260);
    ctRights = Make<TRzCheckTree>(tabChecks, "ctRights", 4, 4, 200, 260);
    grdList = Make<TNextGrid>(this, "grdList", 8, 356, 536, 56);
    // Two columns: colName at index 0 holds text and colAmount at index 1 holds numbers. The tests
    // address them by these indices and the settings by their names. Both start with the ",0.00"
    // mask, which the settings test changes for colAmount only.
    for (const auto& [name, cls, caption] : {std::tuple{"colName", ccText, "户名"}, {"colAmount", ccNumber, "金额"}}) {
      TNxColumn col;
      col.Name = QString::fromLatin1(name);
      col.Class = cls;
      col.Header.Caption = QString::fromUtf8(caption);
      col.FormatMask = QStringLiteral(",0.00");
      grdList->AddColumn(col);
    }
    bdrBottom = Make<TRzBorder>(this, "bdrBottom", 8, 416, 624, 2);
    btnOK = Make<TRzBitBtn>(this, "btnOK", 552, 372, 80, 28);
    btnOK->setText(QStringLiteral("确定"));
    btnHelp = Make<TRzBmpButton>(this, "btnHelp", 512, 372, 32, 28);
    btnHelp->setToolTip(QStringLiteral("帮助"));
    btnHelp->SetBitmap(Emblem(QStringLiteral("?"), 22));
  }

  // A blue disc with a white sign: the bank's emblem ("¥"), the help
  // button's picture ("?").
  static QPixmap Emblem(const QString& aSign, int aSize) {
    // Filled transparent, so only the disc shows on the panel and the button.
    QPixmap logo(aSize, aSize);
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1F, 0x5F, 0x9F));
    p.setPen(Qt::NoPen);
    // The disc is inset by one pixel on every side: at size 32 it spans 30x30 from (1,1).
    p.drawEllipse(1, 1, aSize - 2, aSize - 2);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    // The sign's pixel size is five eighths of the size, by integer division: 20 at 32 and 13 at
    // 22.
    font.setPixelSize(aSize * 5 / 8);
    p.setFont(font);
    p.drawText(QRect(0, 0, aSize, aSize), Qt::AlignCenter, aSign);
    return logo;
  }

  // Returns the concrete type, so the constructor can call each class's own setters. With a null
  // parent the geometry is only stored on the widget.
  template <class T> T* Make(QWidget* aParent, const char* aName, int x, int y, int w, int h) {
    auto* c = new T(aParent);
    c->setObjectName(QString::fromLatin1(aName));
    c->setGeometry(x, y, w, h);
    return c;
  }

  // Public, so the tests read and set each control directly rather than looking it up by name.
  TRzPanel* pnlTop;
  QLabel* lblTitle;
  TRzColorEdit* clrMark;
  TImage* imgLogo;
  TRzGroupBox* grpInput;
  TRzEdit* edtAccNo;
  TRzButtonEdit* edtBank;
  TRzNumericEdit* edtAmount;
  TKyPassEdit* edtPass;
  TRzComboBox* cbbCurr;
  TRzComboBox* cbbPurpose;
  TRzDateTimePicker* dtpDate;
  TRzDateTimeEdit* dteTime;
  TRzCheckBox* chkUrgent;
  TRzRadioButton* rdoA;
  TRzRadioButton* rdoB;
  TRzMemo* memNote;
  TRzRichEdit* redRemark;
  TRzPageControl* pgcMain;
  TRzTabSheet* tabTree;
  TRzTabSheet* tabChecks;
  TRzTabSheet* tabLists;
  TKyCodeSelect* cdsAccount;
  TRzListBox* lstBank;
  TRzCheckList* chlRight;
  TRzTreeView* tvOrgan;
  TRzCheckTree* ctRights;
  TNextGrid* grdList;
  TRzBorder* bdrBottom;
  TRzBitBtn* btnOK;
  TRzBmpButton* btnHelp;
};

} // namespace kytest
