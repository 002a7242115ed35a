// The print options dialog: the paper, margins, orientation and direct
// printing of the reports on one page, their fonts and colours on the other.
// Opened from the console to change the installation's options (saving
// them always) and from the preview's page setup (saving them only when
// "设为默认(&D)" is ticked).
#pragma once

#include "KyExport.h"
#include "KyFormBase.h"
#include "KyGlobalVariable.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

class QColor;
class QFont;
class QLabel;
class QPushButton;
class QToolButton;
class TRzCheckBox;
class TRzColorEdit;
class TRzComboBox;
class TRzNumericEdit;
class TRzPageControl;
class TRzRadioButton;
class TRzTabSheet;

class KY_EXPORT TfrmPrintConfig : public TfrmBase {
  Q_OBJECT
public:
  // aSaveAlways: confirming writes the options to the configuration.
  explicit TfrmPrintConfig(bool aSaveAlways, QWidget* aParent = nullptr);

  // The options shown on the way in, the confirmed ones on the way out.
  TPrintOptionInfo PrintOptions;

  QString Init() override;

  // One paper of the list: its name, its number in the printer driver's
  // numbering, its size upright in cm (0 for the user-defined paper).
  struct TPaperInfo {
    QString Name;
    int Number = 0;
    double Width = 0, Height = 0;
  };
  // The list the dialog offers: the user-defined paper first, then the
  // papers of the current printer, or Qt's standard sizes when the machine
  // has no printer; only papers with a number of their own, each number once.
  static std::vector<TPaperInfo> PaperList();
  const std::vector<TPaperInfo>& Papers() const { return FPapers; }

  // The fonts of the second page, in the order shown.
  enum TFontKind {
    fkReport, fkPageHeader, fkPageFooter, fkTitleHeader, fkTitleData, fkDetailHeader, fkDetailData, fkDetailFooter,
    fkCount
  };
  // The font shown for aKind.
  const TKyFont& ShownFont(TFontKind aKind) const { return FFonts[aKind]; }

  // Asks the user for a font and its colour, starting from aFont and
  // aColor; false when cancelled. Replaceable for tests.
  using FontAsker = bool (*)(QFont& aFont, QColor& aColor, QWidget* aParent);
  static void SetFontAsker(FontAsker aAsker);

  TRzPageControl* pgcOption = nullptr;
  TRzTabSheet* tabPaper = nullptr;
  TRzTabSheet* tabFont = nullptr;

  TRzComboBox* cbbPaperType = nullptr;
  TRzNumericEdit* edtPaperWidth = nullptr;
  TRzNumericEdit* edtPaperHeight = nullptr;
  TRzNumericEdit* edtTopMargin = nullptr;
  TRzNumericEdit* edtBottomMargin = nullptr;
  TRzNumericEdit* edtLeftMargin = nullptr;
  TRzNumericEdit* edtRightMargin = nullptr;
  TRzRadioButton* rbtPortrait = nullptr;
  TRzRadioButton* rbtLandscape = nullptr;
  QLabel* imgPortrait = nullptr;
  QLabel* imgLandscape = nullptr;
  TRzCheckBox* chkDirectPrint = nullptr;

  // Per font: its description and the button that changes it.
  std::array<QLabel*, fkCount> lblFonts{};
  std::array<QToolButton*, fkCount> btnFonts{};
  TRzColorEdit* cbbReportColor = nullptr;
  TRzColorEdit* cbbDetailHeaderColor = nullptr;
  TRzColorEdit* cbbDetailDataColor = nullptr;
  TRzColorEdit* cbbDetailDataSepRowColor = nullptr;
  TRzColorEdit* cbbDetailFooterColor = nullptr;

  TRzCheckBox* chkDefault = nullptr;
  QPushButton* btnRestore = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnHelp = nullptr;

  // The handlers, in the order the user meets them.
  void cbbPaperTypeChange();
  void rbtOrientationClick();
  void edtPaperSizeChange();
  void btnFontClick(TFontKind aKind);
  void btnRestoreClick();
  void btnOKClick();

protected:
  QString InitErrorMessage() const override;

private:
  // The colour boxes with the options they show.
  struct ColorBox {
    TRzColorEdit* Edit;
    std::optional<TColor> TPrintOptionInfo::*Member;
  };
  std::vector<ColorBox> ColorBoxes() const;

  void ShowOptions(const TPrintOptionInfo& aOptions);
  void ShowFont(TFontKind aKind);
  // Shows paper aIndex's size as it lies in the chosen orientation.
  void ShowPaperSize(int aIndex);
  // The dialog's values over aOptions.
  void ReadOptions(TPrintOptionInfo& aOptions) const;
  bool Landscape() const;

  bool FSaveAlways;
  std::vector<TPaperInfo> FPapers;
  std::array<TKyFont, fkCount> FFonts;
  // The colours as they were shown, so that an untouched system colour is
  // given back as itself.
  TPrintOptionInfo FShownColors;
  bool FFilling = false; // the fields are being filled: their change events are not the user's
};

// Shows the print options dialog with aOptions: 0 and the confirmed options
// in aOptions on OK, -1 (aOptions unchanged) on cancel or when the dialog
// cannot be shown ("加载打印选项窗体出错！" with the reason).
KY_EXPORT int LoadPrintConfig(bool aSaveAlways, TPrintOptionInfo& aOptions);
