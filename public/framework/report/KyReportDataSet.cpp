/*
 * Finds a field's number by a case-insensitive name match over the dataset's fields.
 */
#include "KyReportDataSet.h"

int TKyReportDataSet::FieldIndex(const QString& aName) const {
  for (int i = 0; i < FieldCount(); ++i)
    if (Field(i).Name.compare(aName, Qt::CaseInsensitive) == 0) return i;
  return -1;
}
