#include "screens/components/app_font.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

#include "core/app_logger.h"
#include "screens/components/assets.h"

namespace tavrix::client {

bool installAppFont() {
  // The engine registers the bundled fonts before it makes the window; a
  // view made elsewhere (tests) has them registered here.
  bool installed = QFontDatabase::hasFamily(QString::fromUtf16(kAppFontFamily));
  if (!installed) {
    installed = true;
    for (const char* file : {"fonts/TavrixSansCJK-Regular.otf", "fonts/TavrixSansCJK-Bold.otf"}) {
      const QString path = Assets::path(QString::fromLatin1(file));
      if (QFontDatabase::addApplicationFont(path) < 0) {
        AppLogger::warn(QStringLiteral("The app's face %1 could not be loaded").arg(path));
        installed = false;
      }
    }
  }
  QFont font = QGuiApplication::font();
  QStringList families{QStringLiteral("Noto Sans CJK SC"), font.family()};
  if (installed) families.prepend(QString::fromUtf16(kAppFontFamily));
  font.setFamilies(families);
  QGuiApplication::setFont(font);
  return installed;
}

}  // namespace tavrix::client
