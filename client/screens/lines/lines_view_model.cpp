/*
 * Builds the line picker's rows and runs the choose flow from injected inputs and actions.
 * ordinaryLines makes one LineInfo through lineRow for each node that isn't level 1, refresh
 * stores them in rows_ and emits changed, and current builds the selected node's card the same
 * way. choose sets off the chooseNode coroutine, and its choosing_ flag makes busy() lock back and
 * choose until selectNode ends.
 */
#include "screens/lines/lines_view_model.h"

#include <QPointer>

#include "core/app_logger.h"
#include "routing/failure_classification.h"
#include "screens/lines/latency_band.h"
#include "screens/shell/navigation.h"

namespace tavrix::client {

QString missingEngineTag(VpnEngine engine) {
  return engine == VpnEngine::singBox ? QStringLiteral("需安装 sing-box")
                                      : QStringLiteral("需安装 OpenVPN");
}

QString missingEngineMessage(VpnEngine engine) {
  const std::string_view text =
      engine == VpnEngine::singBox ? kSingBoxMissingMessage : kOpenVpnMissingMessage;
  // The text is a string_view, so its length is passed explicitly rather than relying on a
  // terminating null.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

LineInfo lineRow(const Node& node, bool selected, std::optional<VpnEngine> missing) {
  const LatencyBand band = latencyBand(node.latencyText);
  LineInfo line;
  line.lineId = node.id;
  line.name = node.name;
  line.logo = node.logo;
  line.latency = displayedLatency(node.latencyText);
  line.latencyBand = latencyBandName(band);
  line.signalIcon = signalIcon(band);
  line.selected = selected;
  line.engineTag = missing ? missingEngineTag(*missing) : QString();
  return line;
}

std::optional<VpnEngine> LinesViewModel::missingEngine(const Node& node) const {
  return inputs_.missingEngine ? inputs_.missingEngine(node) : std::nullopt;
}

LinesViewModel::LinesViewModel(Inputs inputs, Actions actions, Navigation& navigation,
                               QObject* parent)
    : QObject(parent),
      inputs_(std::move(inputs)),
      actions_(std::move(actions)),
      navigation_(navigation) {
  // rows_ is a member parented to this view model, and it is filled here so the list already has
  // rows before opened() first runs.
  rows_.setParent(this);
  rows_.setRows(ordinaryLines());
}

QList<LineInfo> LinesViewModel::ordinaryLines() const {
  const std::optional<Node> selected = inputs_.selected();
  QList<LineInfo> list;
  for (const Node& node : inputs_.nodes()) {
    if (node.level == 1) continue;  // advanced lines are not offered here
    list.append(lineRow(node, selected && selected->id == node.id, missingEngine(node)));
  }
  return list;
}

void LinesViewModel::refresh() {
  rows_.setRows(ordinaryLines());
  emit changed();
}

LineInfo LinesViewModel::current() const {
  const std::optional<Node> selected = inputs_.selected();
  return selected ? lineRow(*selected, true, missingEngine(*selected)) : LineInfo();
}

void LinesViewModel::open() { navigation_.open(Screen::Lines, this); }

// choosing_ is reset and the rows are reread on every open. A reload starts only when both groups
// and nodes are empty, and its task is not awaited.
void LinesViewModel::opened() {
  choosing_ = false;
  refresh();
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
  navigation_.close(this);
}

void LinesViewModel::choose(qint64 nodeId) {
  if (busy()) return;
  for (const Node& node : inputs_.nodes()) {
    // An unknown id, or a level-1 node that the list never shows, ends the loop with no effect.
    if (node.id != nodeId || node.level == 1) continue;
    // A line that cannot run here is not chosen: a connect to it could only fail.
    if (const std::optional<VpnEngine> missing = missingEngine(node)) {
      AppLogger::info(QStringLiteral("Line %1 needs the missing engine %2")
                          .arg(node.id)
                          .arg(wireValue(*missing)));
      if (actions_.notify) actions_.notify(missingEngineMessage(*missing));
      return;
    }
    // The chooseNode task is not awaited, so choose returns while the selection runs.
    chooseNode(node);
    return;
  }
}

QCoro::Task<> LinesViewModel::chooseNode(Node node) {
  // self turns null if this view model is destroyed during selectNode, and the coroutine then
  // stops without touching any member.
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
  // An accepted choice closes the picker before the lock lifts, while a refused or failed one
  // leaves the picker open.
  if (accepted) navigation_.close(this);
  choosing_ = false;
  emit changed();
  // The failure is kept aside so the lock is lifted first, then rethrown only to log a
  // std::exception's message.
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      AppLogger::warn(QStringLiteral("Line choice failed: %1").arg(error.what()));
    }
  }
}

}  // namespace tavrix::client
