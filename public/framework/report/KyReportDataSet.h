// What a report's data band reads: a table of typed fields and records,
// addressed by record number (0-based) and field number.
#pragma once

#include "KyExport.h"

#include <QString>
#include <QVariant>

enum TKyReportFieldType { rftText, rftInteger, rftFloat, rftBoolean };

struct TKyReportField {
  QString Name;
  TKyReportFieldType Type = rftText;
};

class KY_EXPORT TKyReportDataSet {
public:
  virtual ~TKyReportDataSet() = default;
  virtual int FieldCount() const = 0;
  virtual TKyReportField Field(int aField) const = 0;
  virtual int RecordCount() const = 0;
  // A value as its field's type: QString, qlonglong, double or bool (an
  // invalid QVariant reads as empty).
  virtual QVariant Value(int aRecord, int aField) const = 0;
  // The field named aName (ignoring case), -1 when there is none.
  int FieldIndex(const QString& aName) const;
};
