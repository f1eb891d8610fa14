// Helpers of the screens' tests: a view of the module's QML that records every
// warning, where pictures go, and a list model's rows as QML reads them.
#pragma once

#include <QAbstractItemModel>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace screens_test {

// build/screenshots/<folder>/<name>.png; the folder is made when missing.
QString screenshotPath(const QString& folder, const QString& name);
void saveScreenshot(const QImage& image, const QString& folder, const QString& name);

// Every warning (or worse) Qt reports while one of these lives.
class WarningRecorder {
 public:
  WarningRecorder();
  ~WarningRecorder();
  QStringList warnings() const;
};

// A window of `width` x `height` showing `qml` (a document importing QtQuick
// and Tavrix.Screens), shown and rendered at least once.
struct View {
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickWindow> window;
  std::unique_ptr<QQuickItem> content;
  QStringList errors;  // QML errors while loading; empty on success

  View() = default;
  View(View&&) = default;
  View& operator=(View&&) = default;
  ~View();
  QQuickItem* root() const { return content.get(); }
  QQuickItem* item(const QString& objectName) const;
};
View showQml(const QByteArray& qml, int width, int height, const QVariantMap& initial = {});

// The values of a model's row by role name, as a delegate's required
// properties receive them; every row's, in order.
QVariantMap rowRoles(const QAbstractItemModel& model, int row);
QList<QVariantMap> modelRows(const QAbstractItemModel& model);

}  // namespace screens_test
