/*
 * Supplies the connect control's accessibility interface through a factory installed once per
 * process. The factory answers only for ConnectButton objects, wrapping each one in an interface
 * that reads the name, enabled state, visibility and geometry live from the button. The press
 * action emits the button's tapped signal, so assistive technology reaches the same path as a
 * pointer tap.
 */
#include "screens/home/connect_button_accessible.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickWindow>

#include "screens/home/connect_button.h"

namespace tavrix::client {
namespace {

// Qt Quick's own interface for an item does not report a disabled item as
// disabled, which a control that is inert while a connection changes needs.
class ConnectButtonAccessible : public QAccessibleObject, public QAccessibleActionInterface {
 public:
  explicit ConnectButtonAccessible(ConnectButton* button) : QAccessibleObject(button) {}

  QWindow* window() const override { return button()->window(); }
  // Reports the nearest ancestor item that has an interface, else the window's interface, so the
  // button sits under its container in the accessibility tree.
  QAccessibleInterface* parent() const override {
    for (QQuickItem* item = button()->parentItem(); item; item = item->parentItem())
      if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(item)) return found;
    return button()->window() ? QAccessible::queryAccessibleInterface(button()->window()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  // Only the name is given, and it is the current caption.
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? button()->caption() : QString();
  }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.disabled = !button()->isEnabled();
    // Also invisible when the item has no window or its window is not visible.
    state.invisible =
        !button()->isVisible() || !button()->window() || !button()->window()->isVisible();
    return state;
  }
  QRect rect() const override {
    // Maps the item's rectangle to the scene and then to screen coordinates; without a window
    // there is no screen position, so the rect is empty.
    if (!button()->window()) return {};
    const QRectF scene =
        button()->mapRectToScene(QRectF(0, 0, button()->width(), button()->height()));
    return QRect(button()->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
  }
  // Only the action interface is offered; every other interface type gets null.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }
  QStringList actionNames() const override {
    // A disabled button lists no actions, and doAction ignores the press, matching the disabled
    // state.
    return button()->isEnabled() ? QStringList{pressAction()} : QStringList{};
  }
  void doAction(const QString& name) override {
    if (name == pressAction() && button()->isEnabled()) emit button()->tapped();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  ConnectButton* button() const { return static_cast<ConnectButton*>(object()); }
};

// The class name is ignored. Returning null for any other object leaves that object to the other
// installed factories.
QAccessibleInterface* connectButtonInterface(const QString&, QObject* object) {
  if (auto* button = qobject_cast<ConnectButton*>(object))
    return new ConnectButtonAccessible(button);
  return nullptr;
}

}  // namespace

void installConnectButtonAccessibility() {
  // Installed after Qt Quick's factory, so asked first.
  static const bool installed = [] {
    QAccessible::installFactory(&connectButtonInterface);
    return true;
  }();
  (void)installed;
}

}  // namespace tavrix::client
