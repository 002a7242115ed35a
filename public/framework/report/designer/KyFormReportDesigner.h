// The report designer: a template (or the simple report built in code) on
// its page and bands, changed by the bank's administrator and saved into the
// report directory for later prints. Text cells, pictures and lines are
// added, moved, resized and deleted on the design surface; the inspector
// beside it edits the selected one. Saving first prepares the report once
// with empty data, so that a faulty expression is shown (with its cell's
// name) and nothing is written.
#pragma once

#include "KyExport.h"
#include "KyFormBase.h"
#include "KyReportTemplate.h"

#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class TKyPreparedReport;
class QScrollArea;
class QToolBar;

namespace ky {
class ReportDesignSurface;
class ReportObjectInspector;
} // namespace ky

class KY_EXPORT TfrmReportDesigner : public TfrmBase {
  Q_OBJECT
public:
  // Edits a copy of aReport; aFileName is the template's name in the report
  // directory (or a path inside it).
  TfrmReportDesigner(const TKyReport& aReport, const QString& aFileName, const QStringList& aVariables,
                     const QStringList& aFields, QWidget* aParent = nullptr);

  QString Init() override;

  // The report as designed so far, and as last saved.
  const TKyReport& Report() const { return FReport; }
  const TKyReport& SavedReport() const { return FSaved; }
  bool Modified() const { return FModified; }
  // Whether the report was saved at least once.
  bool WasSaved() const { return FWasSaved; }
  const QString& FileName() const { return FFileName; }

  QToolBar* tlbMain = nullptr;
  QAction* tbnSave = nullptr;
  QAction* tbnSaveAs = nullptr;
  QAction* tbnText = nullptr;
  QAction* tbnPicture = nullptr;
  QAction* tbnLine = nullptr;
  QAction* tbnDelete = nullptr;
  QAction* tbnFont = nullptr;
  QAction* tbnFrame = nullptr;
  QAction* tbnAlignLeft = nullptr;
  QAction* tbnAlignCenter = nullptr;
  QAction* tbnAlignRight = nullptr;
  QAction* tbnAlignTop = nullptr;
  QAction* tbnAlignMiddle = nullptr;
  QAction* tbnAlignBottom = nullptr;
  QAction* tbnPreview = nullptr;
  QAction* tbnClose = nullptr;
  QScrollArea* scbDesign = nullptr;
  ky::ReportDesignSurface* pnlDesign = nullptr;
  ky::ReportObjectInspector* pnlInspector = nullptr;

  // The handlers, in the order of the tool bar.
  // Saves under the current name; false when refused or failed (shown).
  bool tbnSaveClick();
  void tbnSaveAsClick();
  // Adds an object to the band of the selection (or the detail data band)
  // at a free place, and selects it.
  void AddObject(int aKind);
  void tbnFontClick();
  void tbnFrameClick();
  void SetHAlign(TKyHAlign aAlign);
  void SetVAlign(TKyVAlign aAlign);
  void tbnPreviewClick();

  // Writes the report to aFileName (a name in the report directory or a
  // path inside it) once its expressions have been checked; the failure is
  // shown to the user. False when nothing was written.
  bool SaveTo(const QString& aFileName);

  // Asks for a font starting from aFont; false when cancelled. Replaceable
  // for tests.
  using FontAsker = bool (*)(TKyReportFont& aFont, QWidget* aParent);
  static void SetFontAsker(FontAsker aAsker);
  // Asks for the name to save under (a file of the report directory);
  // empty when cancelled. Replaceable for tests.
  using NameAsker = QString (*)(const QString& aCurrent, QWidget* aParent);
  static void SetNameAsker(NameAsker aAsker);

  // The path aFileName stands for inside the report directory, or empty
  // when it leads out of it.
  static QString ReportFilePath(const QString& aFileName);

protected:
  QString InitErrorMessage() const override;
  void reject() override;

private:
  // Whether the window may close: unsaved changes are saved, discarded or
  // kept on the user's answer.
  bool CanClose();
  void SelectionChanged();
  void ReportChanged();
  void ShowCaption();
  // The report prepared once with aFill: variables and fields empty, or
  // (for the preview) holding their own names. Throws ky::Error.
  void PrepareOnce(bool aFill, TKyPreparedReport& aPrepared) const;
  TKyReportMemo* CurrentMemo();
  // The first name aPrefix + number that no object of the report has.
  QString FreeName(const QString& aPrefix) const;
  // aChange made to the selected cell (nothing when no cell is selected), shown.
  void ChangeMemo(const std::function<void(TKyReportMemo&)>& aChange);

  TKyReport FReport;
  TKyReport FSaved;
  QString FFileName;
  QStringList FVariables, FFields;
  bool FModified = false;
  bool FWasSaved = false;
};

// Shows the designer on aReport. "保存" writes it to aFileName inside the
// report directory (and into aReport); 0 when the user saved at least once,
// -1 otherwise (also when the designer could not be shown).
KY_EXPORT int KyDesignReport(TKyReport& aReport, const QString& aFileName, const QStringList& aVariables,
                             const QStringList& aFields, QWidget* aParent = nullptr);
