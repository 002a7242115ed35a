// The account and cross-bank account dialogs on the offscreen platform
// against the gallery's bank (KyBankSim in this process, its seed, a login
// with the public codes it downloads): the lists the caller's values leave,
// the queries, the choice of one or several accounts and what comes back.
#include "KyFormAccountSelect.h"
#include "KyFormCorprationSelect.h"
#include "KyFormInformation.h"
#include "KyFormOtherBankAccountSelect.h"
#include "KyGalleryBank.h"
#include "KyGuiTestSupport.h"
#include "KyModuleLookup.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KyGalleryBank.h"
#include "KySysConfig.h"
#include "KySysParam.h"
#include "NextGrid.h"
#include "RzButtonEdit.h"
#include "RzComboBox.h"
#include "RzEdit.h"

#include <QAction>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest/QTest>

#include <functional>
#include <memory>

// Failures show texts, not bytes.
inline void PrintTo(const QString& aText, std::ostream* aOut) { *aOut << '"' << aText.toStdString() << '"'; }

namespace {

constexpr char kCorpA[] = "10000000000000000001";
constexpr char kCorpC[] = "10000000000000000003";
const QString kAll = QStringLiteral("全  部");

QStringList Items(const TRzComboBox* aList) {
  QStringList items;
  for (int i = 0; i < aList->count(); ++i) items << aList->itemText(i);
  return items;
}

class AccountSelect : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    kytest::App();
    bank = std::make_unique<ky::GalleryBank>();
    std::string error;
    ASSERT_EQ(0, bank->LogIn("0001", error)) << error;
    gKySysConfig->SetTimeout(10);
  }
  static void TearDownTestSuite() { bank.reset(); }

  // Opens Dialog through aLoad and hands it, shown and initialised, to
  // aHand, which closes it; the loader's result.
  template <class Dialog>
  static int Run(const std::function<int()>& aLoad, const std::function<void(Dialog&)>& aHand) {
    kytest::OnNextModalOf(Dialog::staticMetaObject.className(),
                          [aHand](QWidget* w) { aHand(*static_cast<Dialog*>(w)); });
    return aLoad();
  }

  // The information shown while aAction runs, closed at once.
  static std::string InformationDuring(const std::function<void()>& aAction) {
    std::string shown;
    kytest::OnNextModalOf("TfrmInformation", [&](QWidget* w) {
      shown = ky::S(static_cast<TfrmInformation*>(w)->redtMessage->toPlainText());
      static_cast<TfrmInformation*>(w)->btnOK->click();
    });
    aAction();
    return shown;
  }

  static inline std::unique_ptr<ky::GalleryBank> bank;
};

// The login's public codes are the bank's: the parameters' local currency
// and the dialog's lists, each in the bank's order with the "all" entry.
TEST_F(AccountSelect, ListsShowTheBanksPublicCodes) {
  EXPECT_EQ(gKySysParam->GetDict12Code(), "01");
  EXPECT_EQ(gKySysParam->GetDict12Text(), "人民币");
  EXPECT_EQ(KyGetPubCodeText("12", "01"), "人民币");
  TAccountInfo info;
  Run<TfrmAccountSelect>([&] { return LoadAccountSelect(info, false); }, [](TfrmAccountSelect& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("账户选择"));
    EXPECT_EQ(d.size(), QSize(634, 448));
    EXPECT_EQ(Items(d.cbbCurrType), (QStringList{kAll, "人民币", "港币", "美元", "欧元"}));
    EXPECT_EQ(Items(d.cbbAccKind), (QStringList{kAll, "活期账户", "定期账户", "通知存款账户"}));
    EXPECT_EQ(d.cbbProduct->Values(), (QStringList{"", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10",
                                                   "11", "99"}));
    EXPECT_EQ(d.cbbProduct->itemText(3), QStringLiteral("代发工资"));
    EXPECT_EQ(d.edtCorpName->text(), QStringLiteral("所有企业"));
    EXPECT_TRUE(d.edtCorpName->Value().isEmpty());
    EXPECT_TRUE(d.edtCorpName->Button()->isEnabled());
    // One account is taken: no check column, its width goes to the number.
    EXPECT_FALSE(d.grdList->Column(d.colSelect).Visible);
    EXPECT_EQ(d.grdList->Column(d.colSelect + 1).Width, 260);
    d.btnClose->click();
  });
}

// The caller's values cut the lists: a currency or kind leaves exactly that
// entry, the product flags the products signed up for (and those that stand
// for no flag), a corporation is fixed.
TEST_F(AccountSelect, CallerValuesReduceTheLists) {
  struct Case {
    const char* What;
    TAccountInfo Info;
    std::function<void(TfrmAccountSelect&)> Check;
  };
  TAccountInfo currency;
  currency.CurrCode = "01";
  TAccountInfo kind;
  kind.AccKindCode = "2";
  TAccountInfo flags;
  flags.ProductCode = "001";
  TAccountInfo noFlags;
  noFlags.ProductCode = "0000";
  TAccountInfo corp;
  corp.CorpCode = kCorpC;
  corp.CorpName = "上海甲实业子公司";
  corp.AccNo = "3100";
  const Case cases[] = {
      {"currency 01", currency,
       [](TfrmAccountSelect& d) {
         EXPECT_EQ(Items(d.cbbCurrType), QStringList{"人民币"});
         EXPECT_EQ(d.cbbCurrType->currentIndex(), 0);
       }},
      {"kind 2", kind, [](TfrmAccountSelect& d) { EXPECT_EQ(Items(d.cbbAccKind), QStringList{"定期账户"}); }},
      {"a 1 in position 3 only", flags,
       [](TfrmAccountSelect& d) {
         EXPECT_EQ(d.cbbProduct->Values(), (QStringList{"03", "99"}));
         EXPECT_EQ(d.cbbProduct->currentIndex(), 0);
       }},
      {"flags without a 1 cut nothing", noFlags, [](TfrmAccountSelect& d) { EXPECT_EQ(d.cbbProduct->count(), 13); }},
      {"fixed corporation", corp,
       [](TfrmAccountSelect& d) {
         EXPECT_EQ(d.edtAccNo->text(), QStringLiteral("3100"));
         EXPECT_EQ(d.edtCorpName->text(), QStringLiteral("上海甲实业子公司"));
         EXPECT_EQ(d.edtCorpName->Value(), QString::fromLatin1(kCorpC));
         EXPECT_TRUE(d.edtCorpName->isReadOnly());
         EXPECT_FALSE(d.edtCorpName->Button()->isEnabled());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TAccountInfo info = c.Info;
    const int rc = Run<TfrmAccountSelect>([&] { return LoadAccountSelect(info, false); },
                                          [&](TfrmAccountSelect& d) {
                                            c.Check(d);
                                            d.btnClose->click();
                                          });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(info.AccNo, c.Info.AccNo);
  }
}

// Three accounts ticked out of the answer come back in grid order, codes
// joined by "/", names by ";", nothing after the last; the products are
// cleared and what the dialog does not fill is the caller's.
TEST_F(AccountSelect, MultipleChoiceJoinsTheAccounts) {
  TAccountInfo info;
  info.ProductCode = "0000";
  info.ProductName = "旧产品";
  info.OtherBankCode = "102";
  info.Reserved1 = "保留";
  const int rc = Run<TfrmAccountSelect>([&] { return LoadAccountSelect(info, true); }, [](TfrmAccountSelect& d) {
    EXPECT_TRUE(d.grdList->Column(d.colSelect).Visible);
    d.btnQuery->click();
    ASSERT_EQ(d.grdList->RowCount(), 7);
    // The currency shows as the bank's name for it; every row starts ticked.
    const int currency = d.colSelect + 2;
    EXPECT_EQ(d.grdList->CellText(0, currency), QStringLiteral("人民币"));
    EXPECT_EQ(d.grdList->CellText(1, currency), QStringLiteral("美元"));
    EXPECT_EQ(d.ChosenRows().size(), 7u);
    d.tbnUnSelClick();
    EXPECT_TRUE(d.ChosenRows().empty());
    for (int row : {0, 2, 6}) {
      d.grdList->setCurrentIndex(d.grdList->model()->index(row, 1));
      EXPECT_TRUE(d.grdListKeyPress(Qt::Key_Space));
    }
    d.btnOK->click();
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(info.AccNo, "310001000100001/310001000100002/310001000300001");
  EXPECT_EQ(info.AccName, "上海甲实业有限公司;上海甲实业有限公司一般户;上海甲实业子公司");
  EXPECT_EQ(info.CurrCode, "01/01/01");
  EXPECT_EQ(info.CurrName, "人民币;人民币;人民币");
  EXPECT_EQ(info.CorpCode, std::string(kCorpA) + "/" + kCorpA + "/" + kCorpC);
  EXPECT_EQ(info.CorpName, "上海甲实业有限公司;上海甲实业有限公司;上海甲实业子公司");
  EXPECT_EQ(info.OrgCode, "0101/0101/0101");
  EXPECT_EQ(info.BankName, "模拟银行上海分行;模拟银行上海分行;模拟银行上海分行");
  EXPECT_EQ(info.AccKindCode, "1/2/1");
  EXPECT_EQ(info.AccKindName, "活期账户;定期账户;活期账户");
  EXPECT_EQ(info.AccTypeName, "基本存款账户;一般存款账户;基本存款账户");
  EXPECT_EQ(info.ProductCode, "");
  EXPECT_EQ(info.ProductName, "");
  EXPECT_EQ(info.OtherBankCode, "102");
  EXPECT_EQ(info.Reserved1, "保留");
}

// One account: the conditions go to the bank, Enter on the current row
// confirms, and the field form writes the number into the caller's field.
TEST_F(AccountSelect, SingleChoiceByEnterFillsTheCallersField) {
  TAccountInfo info;
  info.CorpCode = kCorpA;
  info.CorpName = "上海甲实业有限公司";
  TRzEdit field;
  const int rc = Run<TfrmAccountSelect>([&] { return KyLoadAccountSelect(&field, info, false); },
                                        [](TfrmAccountSelect& d) {
                                          d.cbbProduct->SetValue(QStringLiteral("09"));
                                          d.cbbCurrType->SetValue(QStringLiteral("01"));
                                          d.btnQuery->click();
                                          ASSERT_EQ(d.grdList->RowCount(), 2);
                                          d.grdList->setCurrentIndex(d.grdList->model()->index(1, 1));
                                          EXPECT_TRUE(d.grdListKeyPress(Qt::Key_Return));
                                        });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(info.AccNo, "310001000100005");
  EXPECT_EQ(field.text(), QStringLiteral("310001000100005"));
  EXPECT_EQ(info.OrgName, "模拟银行北京分行");
  EXPECT_EQ(info.BankNo, "3011000");
  EXPECT_EQ(info.AccKindName, "通知存款账户");
  EXPECT_EQ(info.AccTypeCode, "3");
  EXPECT_EQ(info.AccTypeName, "专用存款账户");
}

// Alt+Down in "所属企业" opens the corporation dialog as its find button
// does; cancelled, the field still names all corporations.
TEST_F(AccountSelect, AltDownOpensTheCorporationDialog) {
  TAccountInfo info;
  Run<TfrmAccountSelect>([&] { return LoadAccountSelect(info, false); }, [](TfrmAccountSelect& d) {
    bool opened = false;
    kytest::OnNextModalOf("TfrmCorprationSelect", [&](QWidget* w) {
      opened = true;
      static_cast<TfrmCorprationSelect*>(w)->btnClose->click();
    });
    d.edtCorpName->setFocus();
    QTest::keyClick(d.edtCorpName, Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(opened);
    EXPECT_EQ(d.edtCorpName->text(), QStringLiteral("所有企业"));
    EXPECT_TRUE(d.edtCorpName->Value().isEmpty());
    d.btnClose->click();
  });
}

// Nothing found: the grid stays empty and OK asks for an account; the dialog
// stays open until cancelled.
TEST_F(AccountSelect, EmptyAnswerThenOkAsksForAnAccount) {
  TAccountInfo info;
  const int rc = Run<TfrmAccountSelect>([&] { return LoadAccountSelect(info, true); }, [](TfrmAccountSelect& d) {
    d.edtAccName->setText(QStringLiteral("没有这个户名"));
    d.btnQuery->click();
    EXPECT_EQ(d.grdList->RowCount(), 0);
    EXPECT_EQ(InformationDuring([&] { d.btnOK->click(); }), "请先选择账户！");
    EXPECT_TRUE(d.isVisible());
    d.btnClose->click();
  });
  EXPECT_EQ(rc, -1);
  EXPECT_TRUE(info.AccNo.empty());
}

// The cross-bank dialog: the product list holds the cross-bank product only,
// each row's "签约产品" is read from its flags, and several accounts come
// back with their flags, products and banks joined by "/".
TEST_F(AccountSelect, CrossBankProductsAndResults) {
  TAccountInfo info;
  const int rc = Run<TfrmOtherBankAccountSelect>(
      [&] { return LoadOtherBankAccountSelect(info, true); }, [](TfrmOtherBankAccountSelect& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("跨行账户选择"));
        EXPECT_EQ(d.size(), QSize(747, 551));
        EXPECT_EQ(Items(d.cbbProduct), (QStringList{kAll, "跨行资金管理"}));
        EXPECT_EQ(Items(d.cbbBank),
                  (QStringList{kAll, "第一模拟银行", "第二模拟银行", "第三模拟银行", "第四模拟银行", "模拟银行"}));
        EXPECT_EQ(Items(d.cbbAccType), (QStringList{kAll, "基本存款账户", "一般存款账户", "专用存款账户"}));
        d.btnQuery->click();
        ASSERT_EQ(d.grdList->RowCount(), 3);
        EXPECT_EQ(d.grdList->CellText(0, d.colProductName), QStringLiteral("账户查询;跨行资金管理"));
        EXPECT_EQ(d.grdList->CellText(1, d.colProductName), QStringLiteral("账户查询;转账支付"));
        EXPECT_EQ(d.grdList->CellText(2, d.colProductName), QStringLiteral("转账支付;跨行资金管理"));
        EXPECT_EQ(d.grdList->currentIndex().row(), 0);
        d.SetRowChecked(1, false);
        d.btnOK->click();
      });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(info.AccNo, "1001020300001/1001020300003");
  EXPECT_EQ(info.CurrName, "人民币;美元");
  EXPECT_EQ(info.BankNo, "102290000011/102290000011");
  EXPECT_EQ(info.BankName, "第一模拟银行上海分行;第一模拟银行上海分行");
  EXPECT_EQ(info.ProductCode, "10000000010/01000000010");
  EXPECT_EQ(info.ProductName, "账户查询;跨行资金管理/转账支付;跨行资金管理");
  EXPECT_EQ(info.OtherBankCode, "102/102");
  EXPECT_EQ(info.OtherBankName, "第一模拟银行/第一模拟银行");
}

// The caller's bank, nature and flags: a bank and a nature are fixed, flags
// without the cross-bank product leave no product, and the query then asks
// for one.
TEST_F(AccountSelect, CrossBankCallerValuesAndConditions) {
  TAccountInfo info;
  info.OtherBankCode = "105";
  info.AccTypeCode = "2";
  info.ProductCode = "1100";
  Run<TfrmOtherBankAccountSelect>([&] { return LoadOtherBankAccountSelect(info, false); },
                                  [](TfrmOtherBankAccountSelect& d) {
                                    EXPECT_EQ(Items(d.cbbBank), QStringList{"第四模拟银行"});
                                    EXPECT_EQ(Items(d.cbbAccType), QStringList{"一般存款账户"});
                                    EXPECT_EQ(d.cbbProduct->count(), 0);
                                    EXPECT_EQ(InformationDuring([&] { d.btnQuery->click(); }), "请先选择产品类型！");
                                    EXPECT_EQ(d.focusWidget(), d.cbbProduct);
                                    d.btnClose->click();
                                  });
  info.ProductCode = "0000000001";
  const int rc = Run<TfrmOtherBankAccountSelect>([&] { return LoadOtherBankAccountSelect(info, false); },
                                                 [](TfrmOtherBankAccountSelect& d) {
                                                   EXPECT_EQ(d.cbbProduct->Values(), QStringList{"10"});
                                                   d.btnQuery->click();
                                                   EXPECT_EQ(d.grdList->RowCount(), 0);
                                                   d.btnClose->click();
                                                 });
  EXPECT_EQ(rc, -1);
}

} // namespace
