/*
 * Helpers on the shared page bundle: toasts go to the toast controller, and copy trims the text,
 * writes it to the injected or system clipboard, then confirms with a toast.
 */
#include "screens/shell/account_pages.h"

#include <QClipboard>
#include <QGuiApplication>

#include "screens/components/toast_controller.h"

namespace tavrix::client {

void AccountPages::toast(const QString& text) const { toasts.show(text); }

void AccountPages::copy(const QString& text, const QString& copied) const {
  // Trimming first makes a whitespace-only text such as "  " count as empty.
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    toast(QStringLiteral("暂无可复制内容"));
    return;
  }
  // An injected setClipboard wins over the application clipboard.
  if (setClipboard) {
    setClipboard(trimmed);
  } else if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    clipboard->setText(trimmed);
  }
  toast(copied.isEmpty() ? QStringLiteral("已复制") : copied);
}

}  // namespace tavrix::client
