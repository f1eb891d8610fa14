#include "screens/lines/lines_view_model.h"

#include <QPointer>

#include "core/app_logger.h"
#include "screens/lines/latency_band.h"
#include "screens/shell/navigator.h"

namespace tavrix::client {

QVariantMap lineRow(const Node& node, bool selected) {
  const LatencyBand band = latencyBand(node.latencyText);
  return {
      {QStringLiteral("id"), node.id},
      {QStringLiteral("name"), node.name},
      {QStringLiteral("logo"), node.logo},
      {QStringLiteral("latency"), displayedLatency(node.latencyText)},
      {QStringLiteral("latencyColor"), latencyColor(band)},
      {QStringLiteral("signalIcon"), signalIcon(band)},
      {QStringLiteral("selected"), selected},
  };
}

LinesViewModel::LinesViewModel(Inputs inputs, Actions actions, Navigator& navigator,
                               QObject* parent)
    : QObject(parent),
      inputs_(std::move(inputs)),
      actions_(std::move(actions)),
      navigator_(navigator) {}

QVariantList LinesViewModel::rows() const {
  const std::optional<Node> selected = inputs_.selected();
  QVariantList list;
  for (const Node& node : inputs_.nodes()) {
    if (node.level == 1) continue;  // advanced lines are not offered here
    list.append(lineRow(node, selected && selected->id == node.id));
  }
  return list;
}

QVariantMap LinesViewModel::current() const {
  const std::optional<Node> selected = inputs_.selected();
  return selected ? lineRow(*selected, true) : QVariantMap();
}

void LinesViewModel::open() { navigator_.push(QString::fromLatin1(kPageName)); }

void LinesViewModel::opened() {
  choosing_ = false;
  emit changed();
  if (inputs_.groups().isEmpty() && inputs_.nodes().isEmpty()) reload();
}

QCoro::Task<> LinesViewModel::reload() {
  try {
    co_await actions_.reloadNodes();
  } catch (const std::exception& error) {
    // The list stays empty.
    AppLogger::warn(QStringLiteral("Lines not loaded: %1").arg(error.what()));
  }
}

void LinesViewModel::back() {
  if (busy()) return;
  if (navigator_.top() == QLatin1String(kPageName)) navigator_.pop();
}

void LinesViewModel::choose(qint64 nodeId) {
  if (busy()) return;
  for (const Node& node : inputs_.nodes()) {
    if (node.id == nodeId && node.level != 1) {
      chooseNode(node);
      return;
    }
  }
}

QCoro::Task<> LinesViewModel::chooseNode(Node node) {
  QPointer self(this);
  choosing_ = true;
  emit changed();
  bool accepted = false;
  std::exception_ptr failure;
  try {
    accepted = co_await actions_.selectNode(node);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (accepted && navigator_.top() == QLatin1String(kPageName)) navigator_.pop();
  choosing_ = false;
  emit changed();
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      AppLogger::warn(QStringLiteral("Line choice failed: %1").arg(error.what()));
    }
  }
}

}  // namespace tavrix::client
