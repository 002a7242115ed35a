// The files beside the test module package that the catalogue must pass
// over or fail on, one source for all: the variant is chosen when the
// package is built.
//   KY_FIXTURE_NO_META      the entry point, no plugin metadata;
//   KY_FIXTURE_NO_NAME      metadata whose InternalName lacks the product;
//   KY_FIXTURE_NO_COMMENTS  metadata without Comments;
//   KY_FIXTURE_NO_EXPORT    a proper catalogue entry, no LoadModule.
#include <QObject>

namespace {

class KyTestModuleFixture : public QObject {
  Q_OBJECT
#if defined(KY_FIXTURE_NO_NAME)
  Q_PLUGIN_METADATA(IID "Vela.ModulePackage" FILE "KyTestModuleNoName.json")
#elif defined(KY_FIXTURE_NO_COMMENTS)
  Q_PLUGIN_METADATA(IID "Vela.ModulePackage" FILE "KyTestModuleNoComments.json")
#elif defined(KY_FIXTURE_NO_EXPORT)
  Q_PLUGIN_METADATA(IID "Vela.ModulePackage" FILE "KyTestModuleNoExport.json")
#endif
};

} // namespace

#if !defined(KY_FIXTURE_NO_EXPORT)
extern "C" __attribute__((visibility("default"))) int LoadModule(void*, bool&) { return 0; }
#endif

#include "KyTestModuleFixture.moc"
