/*
 * Chooses how warnings are shown: when the sink variable is set, each message becomes one
 * caption|text line appended to that file; otherwise a modal warning box, made transient for the
 * owner window when one is given.
 */
#include "messages.h"

#include <QFile>
#include <QMessageBox>
#include <QWindow>

namespace tavrix::host {

MessagePresenter DefaultMessagePresenter() {
  const QString sink = qEnvironmentVariable("TAVRIX_HOST_MESSAGE_SINK");
  if (!sink.isEmpty()) {
    return [sink](QWindow*, const QString& caption, const QString& text) {
      QFile file(sink);
      // A file that cannot be opened drops the message without a word.
      if (file.open(QIODevice::Append | QIODevice::WriteOnly)) {
        file.write((caption + QLatin1Char('|') + text + QLatin1Char('\n')).toUtf8());
      }
    };
  }
  return [](QWindow* owner, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok);
    if (owner != nullptr) {
      box.winId();  // creates the native window so it can be tied to its owner
      if (QWindow* handle = box.windowHandle()) handle->setTransientParent(owner);
    }
    box.exec();
  };
}

}  // namespace tavrix::host
