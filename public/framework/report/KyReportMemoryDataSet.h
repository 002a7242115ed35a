// A report dataset held in memory: the simple report fills one from a grid
// (one field per column, one record per printed row).
#pragma once

#include "KyReportDataSet.h"

#include <algorithm>
#include <vector>

class KY_EXPORT TKyReportMemoryDataSet : public TKyReportDataSet {
public:
  // Fields are added before the first record. Returns the field's number.
  int AddField(const QString& aName, TKyReportFieldType aType);
  // A record of FieldCount() values (missing ones are empty). Returns its number.
  int AppendRecord(std::vector<QVariant> aValues = {});
  void SetValue(int aRecord, int aField, const QVariant& aValue);
  void Clear();

  int FieldCount() const override { return int(FFields.size()); }
  TKyReportField Field(int aField) const override { return FFields.at(size_t(aField)); }
  int RecordCount() const override { return int(FRecords.size() / std::max<size_t>(1, FFields.size())); }
  QVariant Value(int aRecord, int aField) const override;

private:
  std::vector<TKyReportField> FFields;
  std::vector<QVariant> FRecords; // record-major, FieldCount() per record
};
