// TfrmModuleBase: the form of a business module. It knows the module it was
// opened for (ModuleInfo, ActionKind), docks into a page of the console's
// module page control when the module info names one (DockSheet), or runs
// as a window of its own; it carries the request/answer document and answer
// table of its work, and saves its screen data for the trade it submits.
#pragma once

#include "KyExport.h"
#include "KyFormBase.h"
#include "KyTradeViews.h"
#include "RzPanel.h"

#include <QIcon>

#include <memory>
#include <string>

class QVBoxLayout;
class TKyStrQuery;
class TKyXMLDoc;

class KY_EXPORT TfrmModuleBase : public TfrmBase, public IKyFormData {
  Q_OBJECT
public:
  // aModuleInfo is copied. With a DockSheet the form becomes that page's
  // content, and the page host places the page right after the active page
  // and activates it.
  TfrmModuleBase(const TModuleInfo& aModuleInfo, TActionKind aActionKind);
  // An all-empty module info and akView.
  TfrmModuleBase();
  ~TfrmModuleBase() override;

  TFormType FormType = ftNormal;
  // The form's key in the grid column settings; derived forms set it in Init.
  std::string FormSetKey;
  TActionKind ActionKind = akView;
  // Set by the derived form's change handler; cleared on show, after a
  // query and after a voiding.
  bool DataChanged = false;
  // Re-entrancy guard: while it is set every toolbar button, paging link and
  // cell link of the form is ignored, the form cannot be closed, and (the
  // shared rule of the work area) the user cannot switch to another page nor
  // start another page's action.
  bool Busy() const { return FBusy; }
  void SetBusy(bool aBusy);
  TModuleInfo ModuleInfo;
  // The request/answer document and the answer table; the form owns both.
  std::unique_ptr<TKyXMLDoc> XMLDoc;
  std::unique_ptr<TKyStrQuery> StrQuery;
  // The trade of the to-do work the form was opened for.
  TTradeSerialInfo TradeSerialInfo;

  // The client area the derived forms fill.
  TRzPanel* pnlData = nullptr;

  // The module's images (imlControl16): the toolbar's glyphs by index.
  static QIcon imlControl16(int aIndex);

  // The form's screen data as a file of the temporary directory.
  int SaveFormDataToXML(const std::string& aFileName, std::string& aErrMsg) override;

protected:
  // The form's layout: derived bases add their bars above or below pnlData.
  QVBoxLayout* FormLayout() const { return FLayout; }

  void FormShow() override;
  QString InitErrorMessage() const override;
  // Whether the form may close now; an edit form asks about unsaved data.
  virtual bool FormCloseQuery() { return true; }

  // Docked: refused while Busy or by FormCloseQuery; otherwise the page's
  // module info record is released and the form goes once control is back
  // in the event loop (it is never freed under a running handler of its own).
  void closeEvent(QCloseEvent* aEvent) override;
  // A docked form has no dialog result: Escape does not hide it.
  void reject() override;

  // Sets Busy for one action and clears it however the action ends.
  class BusyScope {
  public:
    explicit BusyScope(TfrmModuleBase* aForm) : FForm(aForm) { FForm->SetBusy(true); }
    ~BusyScope() { FForm->SetBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    TfrmModuleBase* FForm = nullptr;
  };

private:
  void Dock();
  QVBoxLayout* FLayout = nullptr;
  bool FBusy = false;
};
