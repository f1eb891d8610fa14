// The line picker's rules: the current line card, the ordinary lines with
// their latency bands, the busy lock, and choosing a line.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

#include "core/node_records.h"
#include "core/vpn_engine.h"
#include "screens/components/row_list_model.h"

namespace tavrix::client {

class Navigation;

// One line as the picker shows it: a row of the list and the current card.
struct LineInfo {
  Q_GADGET
  QML_VALUE_TYPE(lineInfo)
  Q_PROPERTY(qint64 lineId MEMBER lineId FINAL)
  Q_PROPERTY(QString name MEMBER name FINAL)
  Q_PROPERTY(QString logo MEMBER logo FINAL)
  // The latency text ("--ms" when unknown) and its band: "green", "orange" or
  // "red" (Theme.latencyColor), with the band's signal icon.
  Q_PROPERTY(QString latency MEMBER latency FINAL)
  Q_PROPERTY(QString latencyBand MEMBER latencyBand FINAL)
  Q_PROPERTY(QString signalIcon MEMBER signalIcon FINAL)
  Q_PROPERTY(bool selected MEMBER selected FINAL)
  // The engine this machine lacks for the line ("需安装 sing-box"); empty
  // when it can run.
  Q_PROPERTY(QString engineTag MEMBER engineTag FINAL)

 public:
  qint64 lineId = 0;
  QString name;
  QString logo;
  QString latency;
  QString latencyBand;
  QString signalIcon;
  bool selected = false;
  QString engineTag;

  bool operator==(const LineInfo&) const = default;
};

class LinesViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  // The ordinary lines, one LineInfo per row, its properties the roles.
  Q_PROPERTY(tavrix::client::RowListModel* rows READ rows CONSTANT FINAL)
  // The current line; empty values when no line is selected.
  Q_PROPERTY(tavrix::client::LineInfo current READ current NOTIFY changed FINAL)
  Q_PROPERTY(bool hasCurrent READ hasCurrent NOTIFY changed FINAL)
  // Choosing, or a switch or connection change runs: dimmed and locked.
  Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)

 public:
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

  LinesViewModel(Inputs inputs, Actions actions, Navigation& navigation, QObject* parent = nullptr);

  RowListModel* rows() { return &rows_; }
  const QList<LineInfo>& lines() const { return rows_.rows(); }
  LineInfo current() const;
  bool hasCurrent() const { return inputs_.selected().has_value(); }
  bool busy() const { return choosing_ || inputs_.isBusy(); }
  bool choosing() const { return choosing_; }

  // The session, catalogue or connection changed: the rows are read again
  // (a row whose latency or mark changed keeps its delegate).
  Q_INVOKABLE void refresh();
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
  QList<LineInfo> ordinaryLines() const;

  Inputs inputs_;
  Actions actions_;
  Navigation& navigation_;
  bool choosing_ = false;
  RowList<LineInfo> rows_{
      [](const LineInfo& a, const LineInfo& b) { return a.lineId == b.lineId; }};
};

// One line, as the list and the current card show it.
LineInfo lineRow(const Node& node, bool selected, std::optional<VpnEngine> missing = std::nullopt);

// The row's short tag and the message a tap on the row shows, for a line
// whose engine is missing.
QString missingEngineTag(VpnEngine engine);
QString missingEngineMessage(VpnEngine engine);

}  // namespace tavrix::client
