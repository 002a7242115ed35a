// A file's catalogue entry from its Qt plugin metadata, read without
// loading the file. Needs Qt Core only, so that it can be fuzzed without the
// widgets.
#include "KyModuleLoader.h"
#include "KyQtText.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QPluginLoader>
#include <QString>

namespace {

// The product short name a package's internal name carries.
const QString kProductShortName = QStringLiteral("VELA");

} // namespace

namespace ky {

ModulePackageFile ReadModulePackageFile(const std::string& aFileName) {
  ModulePackageFile file;
  file.FileName = aFileName;
  const QJsonObject metaData = QPluginLoader(Q(aFileName)).metaData();
  if (metaData.isEmpty()) {
    file.SkipReason = "no plugin metadata";
    return file;
  }
  const QJsonObject resource =
      metaData.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("080403A8")).toObject();
  const QJsonValue internalName = resource.value(QStringLiteral("InternalName"));
  const QJsonValue comments = resource.value(QStringLiteral("Comments"));
  if (!internalName.isString() || !comments.isString()) {
    file.SkipReason = "no InternalName or Comments in 080403A8";
    return file;
  }
  if (!internalName.toString().trimmed().toUpper().contains(kProductShortName)) {
    file.SkipReason = "InternalName without Vela";
    return file;
  }
  for (const QString& item : comments.toString().trimmed().split(QLatin1Char('|'))) {
    const QString code = item.trimmed();
    if (!code.isEmpty()) file.ModuleCodes.push_back(S(code));
  }
  return file;
}

} // namespace ky
