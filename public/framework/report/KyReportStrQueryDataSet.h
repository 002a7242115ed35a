// A TKyStrQuery seen as a report dataset: every field is text. The table is
// not copied; it must outlive the dataset and stay unchanged while a report
// is prepared.
#pragma once

#include "KyReportDataSet.h"

class TKyStrQuery;

class KY_EXPORT TKyReportStrQueryDataSet : public TKyReportDataSet {
public:
  explicit TKyReportStrQueryDataSet(const TKyStrQuery& aQuery) : FQuery(aQuery) {}
  TKyReportStrQueryDataSet(TKyStrQuery&&) = delete;
  int FieldCount() const override;
  TKyReportField Field(int aField) const override;
  int RecordCount() const override;
  QVariant Value(int aRecord, int aField) const override;

private:
  const TKyStrQuery& FQuery;
};
