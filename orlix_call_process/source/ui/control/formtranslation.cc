/*
 * Runs a form's text-setting callback while the application has the translator that fits the
 * current language; the translator lives only for that one call.
 */
#include "orlix_call_process/source/ui/control/formtranslation.h"

#include <QCoreApplication>
#include <QTranslator>

#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"

// Stays outside the namespace: Q_INIT_RESOURCE declares the resource's init function where it is
// used, and inside rora_call the name would not link.
static void initTranslationResources() { Q_INIT_RESOURCE(formtranslations); }

namespace rora_call {

void retranslateForm(const std::function<void()>& retranslate) {
  const int language = LocalizedTextTable::language();
  if (language != LocalizedTextTable::kVietnamese && language != LocalizedTextTable::kEnglish) return;
  initTranslationResources();
  QTranslator translator;  // removes itself from the application when it goes
  if (!translator.load(QString::fromLatin1(kFormTranslationFile))) {
    YCALL_LOG(1, "Form translations not loaded from %s", kFormTranslationFile);
  }
  if (language == LocalizedTextTable::kEnglish) {
    QCoreApplication::installTranslator(&translator);
  } else {
    QCoreApplication::removeTranslator(&translator);
  }
  // Has to run before the translator goes out of scope, as lookups made later no longer find it.
  retranslate();
}

}  // namespace rora_call
