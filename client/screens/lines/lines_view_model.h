// The line picker's rules: the current line card, the ordinary lines with
// their latency bands, the busy lock, and choosing a line.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "core/node_records.h"
#include "core/vpn_engine.h"

namespace tavrix::client {

class Navigator;

class LinesViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  // The ordinary lines: maps of id, name, logo, latency, latencyBand,
  // signalIcon, selected, and engineTag (the engine this machine lacks for
  // the line, "需安装 sing-box"; empty when it can run).
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed FINAL)
  // The current line as a row map; empty when no line is selected.
  Q_PROPERTY(QVariantMap current READ current NOTIFY changed FINAL)
  Q_PROPERTY(bool hasCurrent READ hasCurrent NOTIFY changed FINAL)
  // Choosing, or a switch or connection change runs: dimmed and locked.
  Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)

 public:
  static constexpr char kPageName[] = "lines";

  struct Inputs {
    std::function<QList<NodeGroup>()> groups;
    std::function<QList<Node>()> nodes;  // every node of every group, in group order
    std::function<std::optional<Node>()> selected;
    std::function<bool()> isBusy;
    // The engine a line needs and this machine lacks; none when unset.
    std::function<std::optional<VpnEngine>(const Node&)> missingEngine = {};
  };
  struct Actions {
    std::function<QCoro::Task<bool>(Node)> selectNode;  // false: refused
    std::function<QCoro::Task<>()> reloadNodes;
    // A short message for the user (the toast).
    std::function<void(const QString&)> notify = {};
  };

  LinesViewModel(Inputs inputs, Actions actions, Navigator& navigator, QObject* parent = nullptr);

  QVariantList rows() const;
  QVariantMap current() const;
  bool hasCurrent() const { return inputs_.selected().has_value(); }
  bool busy() const { return choosing_ || inputs_.isBusy(); }
  bool choosing() const { return choosing_; }

  // The session, catalogue or connection changed.
  Q_INVOKABLE void refresh() { emit changed(); }
  // The page opened: load the lines when there are none.
  Q_INVOKABLE void opened();
  Q_INVOKABLE void choose(qint64 nodeId);
  // The back arrow (and the system back action): closes unless busy.
  Q_INVOKABLE void back();

  // Pushes the picker.
  Q_INVOKABLE void open();

 signals:
  void changed();

 private:
  QCoro::Task<> chooseNode(Node node);
  std::optional<VpnEngine> missingEngine(const Node& node) const;
  QCoro::Task<> reload();

  Inputs inputs_;
  Actions actions_;
  Navigator& navigator_;
  bool choosing_ = false;
};

// One row's map, as the list and the current card show it.
QVariantMap lineRow(const Node& node, bool selected,
                    std::optional<VpnEngine> missing = std::nullopt);

// The row's short tag and the message a tap on the row shows, for a line
// whose engine is missing.
QString missingEngineTag(VpnEngine engine);
QString missingEngineMessage(VpnEngine engine);

}  // namespace tavrix::client
