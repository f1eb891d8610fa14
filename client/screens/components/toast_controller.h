// The transient message at the bottom of the window (`showToast`): one at a
// time; a new one replaces the one showing; each stays 4 s.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <memory>

#include "core/clock.h"

namespace tavrix::client {

class ToastController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  Q_PROPERTY(QString text READ text NOTIFY changed FINAL)
  Q_PROPERTY(bool showing READ showing NOTIFY changed FINAL)
  // Counts the messages shown, so a view can restart its entrance per message.
  Q_PROPERTY(int serial READ serial NOTIFY changed FINAL)

 public:
  static constexpr int kDurationMs = 4000;

  explicit ToastController(QObject* parent = nullptr, int durationMs = kDurationMs,
                           Clock& clock = Clock::system());

  QString text() const { return text_; }
  bool showing() const { return !text_.isEmpty(); }
  int serial() const { return serial_; }

  // Replaces whatever is showing with `text` for the full duration. Callers
  // skip empty texts; an empty text changes nothing.
  Q_INVOKABLE void show(const QString& text);
  Q_INVOKABLE void hide();

 signals:
  void changed();

 private:
  QString text_;
  int serial_ = 0;
  std::unique_ptr<ClockTimer> timer_;
};

// The screens' name for it.
inline void showToast(ToastController& toasts, const QString& text) { toasts.show(text); }

}  // namespace tavrix::client
