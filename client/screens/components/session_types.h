// The application state as QML sees it: the session is made by the app and
// handed to screens as a property, never created in QML.
#pragma once

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "session/session_controller.h"

namespace tavrix::client {

struct SessionControllerForeign {
  Q_GADGET
  QML_FOREIGN(tavrix::client::SessionController)
  QML_NAMED_ELEMENT(SessionController)
  QML_UNCREATABLE("made by the app")
};

}  // namespace tavrix::client
