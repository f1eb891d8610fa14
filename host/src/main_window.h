// The main window: the engine's Qt Quick view as a top-level window, the
// plug-ins and the VPN channel bridge. Hidden until the app's first frame.
#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <memory>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "tavrix/status.h"

class QQuickView;

namespace tavrix::host {

inline constexpr int kWindowX = 10;
inline constexpr int kWindowY = 10;
inline constexpr int kWindowWidth = 315;
inline constexpr int kWindowHeight = 682;

class MainWindow : public QObject {
 public:
  explicit MainWindow(engine::EngineProject project);
  ~MainWindow() override;

  // Creates the view at `origin` with `size` in logical pixels (Qt scales both
  // by the screen's DPI), loads the app, registers the plug-ins and the
  // channel bridge, and shows the window after the first frame.
  Status Create(const QString& title, QPoint origin, QSize size);

  QQuickView* window() const;
  engine::Engine* engine() const;
  void Close();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Destroy();

  engine::EngineProject project_;
  std::unique_ptr<engine::ViewController> controller_;
  std::unique_ptr<engine::MethodChannel> vpnChannel_;
};

}  // namespace tavrix::host
