/*
 * Walks a Quick window's item tree depth first and judges each item by what a user could see: the
 * text it shows, and the part of it left after hiding, zero opacity, ancestor clipping and the
 * window edge. The finder and the text listing build on these two measures, so an item counts as
 * seen exactly when visibleRect is non-empty.
 */
#include "screens/inspector/inspector_items.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>
#include <algorithm>

namespace tavrix::client::inspector {
namespace {

// Recognised by class name, so subclasses of the three Quick text types count too.
bool isTextElement(const QQuickItem* item) {
  return item->inherits("QQuickText") || item->inherits("QQuickTextInput") ||
         item->inherits("QQuickTextEdit");
}

// TextInput.Normal; any other echo mode masks what is typed.
constexpr int kNormalEcho = 0;

void collect(QQuickItem* item, QList<QQuickItem*>& out) {
  out << item;
  QList<QQuickItem*> children = item->childItems();
  // The sort is stable, so children with equal z keep their childItems order.
  std::stable_sort(children.begin(), children.end(),
                   [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
  for (QQuickItem* child : children) collect(child, out);
}

}  // namespace

QString visibleText(const QQuickItem* item) {
  if (isTextElement(item)) {
    const QVariant echo = item->property("echoMode");
    if (echo.isValid() && echo.toInt() != kNormalEcho)
      return item->property("displayText").toString();
    return item->property("text").toString();
  }
  const QVariant caption = item->property("caption");
  // Only a caption of type QString counts; any other item yields a null string.
  if (caption.metaType().id() == QMetaType::QString) return caption.toString();
  return {};
}

QRectF visibleRect(const QQuickItem* item) {
  if (!item->isVisible() || !item->window()) return {};
  QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  for (const QQuickItem* at = item; at; at = at->parentItem()) {
    // Zero opacity on the item or any ancestor hides it, but only the ancestors' clip rectangles
    // cut it.
    if (at->opacity() <= 0) return {};
    if (at != item && at->clip())
      rect &= at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
  }
  rect &= QRectF(0, 0, item->window()->width(), item->window()->height());
  return rect.isEmpty() ? QRectF() : rect;
}

QList<QQuickItem*> allItems(const QQuickWindow& window) {
  QList<QQuickItem*> items;
  if (window.contentItem()) collect(window.contentItem(), items);
  return items;
}

QQuickItem* findItem(const QQuickWindow& window, Match by, const QString& key) {
  QQuickItem* first = nullptr;
  for (QQuickItem* item : allItems(window)) {
    // Matching by text needs a non-empty key, since items without text would otherwise match an
    // empty one.
    const bool matches =
        by == Match::Name ? item->objectName() == key : !key.isEmpty() && visibleText(item) == key;
    if (!matches) continue;
    if (!visibleRect(item).isEmpty()) return item;
    if (!first) first = item;
  }
  return first;
}

QJsonObject describe(const QQuickItem& item) {
  // The geometry is unclipped, unlike the visible flag.
  const QRectF rect = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
  const QString text = visibleText(&item);
  return {{"visible", !visibleRect(&item).isEmpty()},
          {"enabled", item.isEnabled()},
          {"x", rect.x()},
          {"y", rect.y()},
          {"width", rect.width()},
          {"height", rect.height()},
          {"text", text.isNull() ? QJsonValue() : QJsonValue(text)}};
}

QStringList visibleTexts(const QQuickWindow& window) {
  struct Seen {
    QPointF at;
    QString text;
  };
  QList<Seen> seen;
  for (QQuickItem* item : allItems(window)) {
    const QString text = visibleText(item);
    if (text.isEmpty()) continue;
    const QRectF rect = visibleRect(item);
    if (!rect.isEmpty()) seen.append({rect.topLeft(), text});
  }
  std::stable_sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) {
    // Sorts into rows by top edge, then by left edge. The sort is stable, so equal corners keep
    // tree order.
    return a.at.y() != b.at.y() ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
  });
  QStringList texts;
  for (const Seen& s : seen) texts << s.text;
  return texts;
}

}  // namespace tavrix::client::inspector
