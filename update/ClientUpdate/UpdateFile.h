// The wizard's file list: the files the release needs, each with its state
// picture, name and size, and the four steps that fetch and install them.
#pragma once

#include "KyClientUpdateInterface.h"
#include "UpdateBase.h"

#include <QIcon>

#include <cstdint>

class QLabel;
class QProgressBar;
class QTableWidget;

class TfraUpdateFile : public TfraUpdateBase {
  Q_OBJECT
public:
  explicit TfraUpdateFile(TfrmClientUpdate* aOwner, QWidget* aParent = nullptr);

  enum { colFileStatus = 0, colFileName = 1, colFileSize = 2 };

  // The title, hint and progress bar of step aStep (0: the list found, 1
  // download, 2 backup, 3 install, 4 version information).
  void SetCurrState(int aStep);
  // One waiting row per file, the first selected.
  void FillList(const TFileInfoList& aList);
  // aState: 0 done, 1 error, 2 working, 3 waiting.
  void SetFileState(int aRow, int aState);
  int FileState(int aRow) const;
  void SetStatus(const QString& aText);
  void SetProgress(std::int64_t aDone, std::int64_t aTotal);

  void Activate() override;
  // Download, backup, install and version information in order, each only
  // after the previous one succeeded.
  void GoNext() override;

  // "1,234.50": KB with two decimals and thousands separators.
  static QString SizeText(long double aSize);
  // The picture of a state.
  static QIcon StateIcon(int aState);

  QLabel* stTitle = nullptr;
  QTableWidget* grdList = nullptr;
  QLabel* stStatus = nullptr;
  QProgressBar* pbStatus = nullptr;
  QLabel* stHint = nullptr;
};
