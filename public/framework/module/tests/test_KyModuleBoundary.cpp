// A module package across the plug-in boundary: its catalogue entry read
// from the file without loading it, its LoadModule called with a page of
// this process's page host, its form docked there and closed through its
// own toolbar, and a colour scheme reaching it: one library, one set of
// shared objects, on both sides.
#include "KyFormBase.h"
#include "KyFormGlobals.h"
#include "KyGuiTestSupport.h"
#include "KyModuleHost.h"
#include "KyModuleTestSupport.h"
#include "KySkinScheme.h"

#include <QAction>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QPointer>
#include <QToolBar>

namespace {

using kytest::Settle;
using LoadModuleEntry = int (*)(TModuleInfo*, bool&);

TEST(ModuleBoundary, PackageDocksIntoTheHostOfTheProcessAndClosesThroughIt) {
  kytest::App();
  // The catalogue entry, read without loading the package.
  QPluginLoader reader(QStringLiteral(KY_SAMPLE_MODULE));
  const QJsonObject entry = reader.metaData().value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("080403A8")).toObject();
  EXPECT_EQ(entry.value(QStringLiteral("InternalName")).toString(), QStringLiteral("Vela.KySampleModule"));
  EXPECT_EQ(entry.value(QStringLiteral("Comments")).toString(), QStringLiteral("999990|999991"));
  EXPECT_FALSE(reader.isLoaded());

  kytest::HostWindow window;
  EXPECT_EQ(gModuleDockControl, window.Pages);
  QLibrary package(QStringLiteral(KY_SAMPLE_MODULE));
  ASSERT_TRUE(package.load()) << qPrintable(package.errorString());
  auto entryPoint = reinterpret_cast<LoadModuleEntry>(package.resolve("LoadModule"));
  ASSERT_NE(entryPoint, nullptr);

  TModuleInfo info;
  info.ModuleCode = "999990";
  info.ModuleName = "样例模块";
  ky::ModuleSheet* sheet = window.Host->NewSheet(info);
  bool unload = true;
  ASSERT_EQ(entryPoint(sheet->ModuleInfo(), unload), 0);
  EXPECT_FALSE(unload);
  QApplication::processEvents();
  ASSERT_EQ(window.Pages->count(), 1);
  EXPECT_EQ(window.Pages->tabText(0), QStringLiteral("样例模块"));
  auto* form = qobject_cast<TfrmBase*>(sheet->ModuleInfo()->FormHandle);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->objectName(), QStringLiteral("frmSample"));
  EXPECT_TRUE(TfrmBase::OpenForms().contains(form));

  // The scheme of this process reaches the package's form.
  KyChangeSkinScheme(ssGreen);
  EXPECT_EQ(form->palette().color(QPalette::Window), ky::SkinFormColor(ssGreen));
  KyChangeSkinScheme(ssBlue);

  QPointer<TfrmBase> closing = form;
  auto* close = form->findChild<QAction*>(QStringLiteral("tbnClose"));
  ASSERT_NE(close, nullptr);
  close->trigger();
  Settle();
  EXPECT_TRUE(closing.isNull());
  EXPECT_EQ(window.Pages->count(), 0);
}

} // namespace
