// What the test inspector asks the application about its own state.
#pragma once

#include <QJsonObject>

namespace tavrix::client {

class InspectorStateProvider {
 public:
  virtual ~InspectorStateProvider() = default;
  // Members of the "state" answer: "vpnStatus" (the status name), "tab" (0..2),
  // "pages" (names of the pages and dialogs above the root, bottom first) and
  // "toast" (the transient message showing, or null).
  virtual QJsonObject inspectorState() const = 0;
  // Runs the back action of the top page or dialog, as its back arrow does;
  // false when there is nothing above the root screen.
  virtual bool inspectorBack() = 0;
};

}  // namespace tavrix::client
