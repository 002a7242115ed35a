/*
 * Adapts a TKyStrQuery to the report dataset interface, reading the table in place. The query
 * counts fields and records from 1 and the dataset from 0, hence the +1 on each index.
 */
#include "KyReportStrQueryDataSet.h"

#include "KyStrQuery.h"

int TKyReportStrQueryDataSet::FieldCount() const { return FQuery.FieldCount(); }

TKyReportField TKyReportStrQueryDataSet::Field(int aField) const {
  return {QString::fromStdString(FQuery.GetFieldName(aField + 1)), rftText};
}

int TKyReportStrQueryDataSet::RecordCount() const { return FQuery.RecordCount(); }

QVariant TKyReportStrQueryDataSet::Value(int aRecord, int aField) const {
  // Out-of-range indexes give a null QVariant instead of reaching the query.
  if (aRecord < 0 || aRecord >= RecordCount() || aField < 0 || aField >= FieldCount()) return {};
  const std::string_view value = FQuery.GetFieldValueView(aField + 1, aRecord + 1);
  return QString::fromUtf8(value.data(), qsizetype(value.size()));
}
