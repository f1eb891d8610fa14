// Makes the Tavrix.Screens QML module (linked statically into the app) known
// to a QML engine.
#pragma once

class QQmlEngine;

namespace tavrix::client {

// Registers the module's C++ types (once per process) and lets `engine`
// import the module's QML files from the app's resources.
void registerScreensModule(QQmlEngine& engine);

}  // namespace tavrix::client
