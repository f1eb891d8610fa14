/*
 * Test helpers shared by the screen tests. showQml loads a QML document into a fresh engine with
 * the screens module registered, parents its root item into an off-screen window and pumps until
 * the first frame is swapped. The returned View owns the item, the window and the engine, and
 * tears them down in that order. WarningRecorder collects every message above info level into a
 * shared list while still passing it to the previous handler. rowRoles and modelRows read model
 * rows as maps keyed by role name, and screenshots go under the build's screenshot folder.
 */
#include "screens_testkit.h"

#include <QDir>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include "pump_until.h"
#include "screens/screens_module.h"

namespace screens_test {
namespace {

// The list is shared between the handler and WarningRecorder, and Qt may call the handler from any
// thread, so every access takes the lock.
QMutex recordedLock;
QStringList recorded;
QtMessageHandler previousHandler = nullptr;

void record(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Debug and info messages are not recorded, so a recorder counts only warnings, criticals and
  // fatals. Every message is still forwarded to the earlier handler.
  if (type != QtDebugMsg && type != QtInfoMsg) {
    QMutexLocker lock(&recordedLock);
    recorded << message;
  }
  if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

QString screenshotPath(const QString& folder, const QString& name) {
  const QString dir = QStringLiteral(TAVRIX_SCREENSHOT_DIR "/") + folder;
  // mkpath creates any missing folders, so the first screenshot in a new folder can be saved.
  QDir().mkpath(dir);
  return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

void saveScreenshot(const QImage& image, const QString& folder, const QString& name) {
  image.save(screenshotPath(folder, name), "PNG");
}

// The list is cleared first, so warnings() returns only messages logged while this recorder is
// installed. The handler it replaces is kept for chaining and is restored on destruction.
WarningRecorder::WarningRecorder() {
  QMutexLocker lock(&recordedLock);
  recorded.clear();
  previousHandler = qInstallMessageHandler(record);
}

WarningRecorder::~WarningRecorder() { qInstallMessageHandler(previousHandler); }

QStringList WarningRecorder::warnings() const {
  QMutexLocker lock(&recordedLock);
  return recorded;
}

QVariantMap rowRoles(const QAbstractItemModel& model, int row) {
  QVariantMap values;
  // Only column 0 is read. Each role name from roleNames becomes a key that holds that role's
  // data.
  const QModelIndex index = model.index(row, 0);
  const QHash<int, QByteArray> names = model.roleNames();
  for (auto it = names.begin(); it != names.end(); ++it)
    values.insert(QString::fromUtf8(it.value()), model.data(index, it.key()));
  return values;
}

QList<QVariantMap> modelRows(const QAbstractItemModel& model) {
  QList<QVariantMap> rows;
  for (int row = 0; row < model.rowCount(); ++row) rows.append(rowRoles(model, row));
  return rows;
}

namespace {

// A delegate made by a Repeater or a ListView is a child item of its view,
// not a QObject child: walk the item tree.
QQuickItem* findItem(QQuickItem* item, const QString& objectName) {
  if (item->objectName() == objectName) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = findItem(child, objectName)) return found;
  return nullptr;
}

}  // namespace

QQuickItem* View::item(const QString& objectName) const {
  if (!root()) return nullptr;
  // findChild searches only QObject children. The item-tree walk below also reaches delegates and
  // popups.
  if (auto* found = root()->findChild<QQuickItem*>(objectName)) return found;
  return findItem(root(), objectName);
}

View::~View() {
  // The item goes first, then the window it sits in, and then the engine that created it, so the
  // engine outlives everything built from it.
  content.reset();
  window.reset();
  engine.reset();
}

View showQml(const QByteArray& qml, int width, int height, const QVariantMap& initial) {
  View view;
  view.engine = std::make_unique<QQmlEngine>();
  tavrix::client::registerScreensModule(*view.engine);
  QQmlComponent component(view.engine.get());
  component.setData(qml, QUrl(QStringLiteral("file:///screens_test/View.qml")));
  // A component with errors is never instantiated. A root that is not a QQuickItem is deleted, and
  // the View comes back with errors and no window.
  QObject* object = component.isError() ? nullptr : component.createWithInitialProperties(initial);
  auto* item = qobject_cast<QQuickItem*>(object);
  if (!item) {
    for (const QQmlError& e : component.errors()) view.errors << e.toString();
    if (object) view.errors << QStringLiteral("the document's root is not an item");
    delete object;
    return view;
  }
  // C++ ownership stops the engine's garbage collector from deleting an item that content now
  // owns.
  QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
  view.content.reset(item);
  view.window = std::make_unique<QQuickWindow>();
  view.window->resize(width, height);
  item->setParentItem(view.window->contentItem());
  item->setSize(QSizeF(width, height));
  // rendered is captured by reference, so the connection is dropped before returning. The 5000 ms
  // wait's result is ignored, and the View is returned whether or not a frame arrived.
  bool rendered = false;
  const QMetaObject::Connection firstFrame = QObject::connect(
      view.window.get(), &QQuickWindow::frameSwapped, [&rendered] { rendered = true; });
  view.window->show();
  tavrix::test::PumpUntil([&] { return rendered; }, 5000);
  QObject::disconnect(firstFrame);
  return view;
}

}  // namespace screens_test
