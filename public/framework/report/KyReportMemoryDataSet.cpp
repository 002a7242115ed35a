/*
 * Keeps all values in one record-major vector, so record r, field f sits at r × FieldCount + f:
 * with 3 fields, record 2 field 1 is entry 7. Fields are frozen once a record exists, since a new
 * field would shift every later entry.
 */
#include "KyReportMemoryDataSet.h"

#include "KyError.h"

int TKyReportMemoryDataSet::AddField(const QString& aName, TKyReportFieldType aType) {
  if (!FRecords.empty()) ky::Raise("数据集已有记录，不能再增加字段！");
  FFields.push_back({aName, aType});
  return int(FFields.size()) - 1;
}

int TKyReportMemoryDataSet::AppendRecord(std::vector<QVariant> aValues) {
  if (FFields.empty()) ky::Raise("数据集没有字段！");
  // Extra values are dropped and missing ones become empty QVariants, keeping each record exactly
  // FieldCount() long.
  aValues.resize(FFields.size());
  FRecords.insert(FRecords.end(), std::make_move_iterator(aValues.begin()), std::make_move_iterator(aValues.end()));
  return RecordCount() - 1;
}

void TKyReportMemoryDataSet::SetValue(int aRecord, int aField, const QVariant& aValue) {
  if (aRecord < 0 || aRecord >= RecordCount() || aField < 0 || aField >= FieldCount())
    ky::Raise(ky::Format("数据集记录或字段越界：%d, %d", aRecord, aField));
  FRecords[size_t(aRecord) * FFields.size() + size_t(aField)] = aValue;
}

void TKyReportMemoryDataSet::Clear() {
  FFields.clear();
  FRecords.clear();
}

QVariant TKyReportMemoryDataSet::Value(int aRecord, int aField) const {
  // Out-of-range reads give an empty QVariant, where SetValue raises.
  if (aRecord < 0 || aRecord >= RecordCount() || aField < 0 || aField >= FieldCount()) return {};
  return FRecords[size_t(aRecord) * FFields.size() + size_t(aField)];
}
