// The designer's object inspector: the properties of the selected cell,
// picture or line (or of the selected band: its height), edited in place on
// the report. Every edit is written to the object at once and announced by
// Changed().
#pragma once

#include "KyExport.h"
#include "KyReportTemplate.h"

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class TRzColorEdit;

namespace ky {

class KY_EXPORT ReportObjectInspector : public QWidget {
  Q_OBJECT
public:
  explicit ReportObjectInspector(QWidget* aParent = nullptr);

  // The names offered for the text: report variables and the fields of the
  // detail dataset (aDataSet: its name in the report).
  void SetNames(const QStringList& aVariables, const QStringList& aFields, const QString& aDataSet);
  // Shows aObject of aBand (or the band alone when aObject is null; nothing
  // when both are null). Neither is owned.
  void ShowObject(TKyReportBand* aBand, TKyReportObject* aObject);
  // The shown object's values again (it was changed elsewhere).
  void Reload() { ShowObject(FBand, FObject); }

  QLabel* lblKind = nullptr;
  QLineEdit* edtName = nullptr;
  QDoubleSpinBox* edtLeft = nullptr;
  QDoubleSpinBox* edtTop = nullptr;
  QDoubleSpinBox* edtWidth = nullptr;
  QDoubleSpinBox* edtHeight = nullptr;
  QPlainTextEdit* memText = nullptr;
  QListWidget* lstNames = nullptr;
  QComboBox* cbbHAlign = nullptr;
  QComboBox* cbbVAlign = nullptr;
  QCheckBox* chkWordWrap = nullptr;
  QCheckBox* chkStretch = nullptr;
  TRzColorEdit* cbbFillColor = nullptr;
  QCheckBox* chkFrameLeft = nullptr;
  QCheckBox* chkFrameTop = nullptr;
  QCheckBox* chkFrameRight = nullptr;
  QCheckBox* chkFrameBottom = nullptr;
  QDoubleSpinBox* edtFrameWidth = nullptr;
  QComboBox* cbbFormatKind = nullptr;
  QLineEdit* edtFormatMask = nullptr;
  QLineEdit* edtHighlight = nullptr;
  TRzColorEdit* cbbHighlightColor = nullptr;
  QComboBox* cbbPictureFile = nullptr;
  QDoubleSpinBox* edtLineWidth = nullptr;
  TRzColorEdit* cbbLineColor = nullptr;
  QDoubleSpinBox* edtBandHeight = nullptr;

  // Inserts the name of a list entry at the text's cursor ("[Name]" or
  // "[<DetailDataSet."field">]").
  void InsertName(QListWidgetItem* aItem);

signals:
  void Changed();

private:
  QDoubleSpinBox* Number(const char* aName, double aMin, double aMax);
  void AddRow(const QString& aCaption, QWidget* aField);
  void ShowRows();
  void FillPictures();
  // Which editors changed: each part is written to the object on its own.
  enum TPart { ptName, ptLeft, ptTop, ptWidth, ptHeight, ptFrame, ptOther };
  // Reads the editors of aPart into the shown object.
  void Store(TPart aPart);

  QFormLayout* FForm = nullptr;
  TKyReportBand* FBand = nullptr;
  TKyReportObject* FObject = nullptr;
  QString FDataSet;
  bool FFilling = false;
  // Rows and the kinds they belong to: 1 memo, 2 picture, 4 line, 8 band.
  std::vector<std::pair<QWidget*, int>> FRows;
};

} // namespace ky
