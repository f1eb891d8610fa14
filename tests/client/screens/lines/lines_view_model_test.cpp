// The line picker's rules: latency bands, the listed lines, the busy lock and
// choosing, with the catalogue reduced to values and a recording selectNode.
#include "screens/lines/lines_view_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoro/QCoroTimer>
#include <QSignalSpy>

#include "pump_until.h"
#include "screens/lines/latency_band.h"
#include "screens/shell/screen_navigator.h"
#include "screens_rig.h"

namespace tavrix::client {
namespace {

using namespace screens_test;

// Each case varies only the latency text of a one-node catalogue and reads the band fields from
// lineRow. The edges fall at 100 and 200, so 99 stays green and 199 stays orange. Text with spaces
// around the number still bands as its number and is shown unchanged. Text with no number falls to
// red, and an empty text is shown as "--ms" and is also red.
TEST(LatencyBandTest, BandsAndIcons) {
  const struct {
    const char* text;
    const char* shown;
    const char* band;
    const char* icon;
  } cases[] = {
      {"35ms", "35ms", "green", "ic_signal_green"},
      {"99ms", "99ms", "green", "ic_signal_green"},
      {"100ms", "100ms", "orange", "ic_signal_orange"},
      {"199ms", "199ms", "orange", "ic_signal_orange"},
      {"200ms", "200ms", "red", "ic_signal_red"},
      {" 80 ms ", " 80 ms ", "green", "ic_signal_green"},
      {"fast", "fast", "red", "ic_signal_red"},
      {"", "--ms", "red", "ic_signal_red"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Node node{1, QStringLiteral("n"), 0, {}, QString::fromUtf8(c.text)};
    const LineInfo row = lineRow(node, false);
    EXPECT_EQ(row.latency, QString::fromUtf8(c.shown));
    EXPECT_EQ(row.latencyBand, QString::fromUtf8(c.band));
    // The icon path is the fixed asset folder plus ic_signal_<band>.png, so it always follows the
    // band.
    EXPECT_EQ(row.signalIcon,
              QStringLiteral("assets/android/mipmap-xxhdpi/%1.png").arg(QString::fromUtf8(c.icon)));
  }
}

// The rig starts with 101, 102 and 103, with 102 selected. 102 has 1 in the third field, so it is
// absent from the rows and appears only as the current card.
TEST(LinesViewModelTest, ListsOrdinaryLinesAndMarksTheSelectedOne) {
  LinesRig rig;
  // The advanced line is the current card but never a row.
  EXPECT_EQ(rig.rowIds(), (QList<qint64>{101, 103}));
  EXPECT_EQ(rig.vm->current().name, QStringLiteral("香港 VIP"));
  // nodes[2] is 103, which is row 1 because the rows are 101 then 103.
  rig.selected = rig.nodes[2];
  rig.vm->refresh();
  EXPECT_TRUE(rowRoles(*rig.vm->rows(), 1)[QStringLiteral("selected")].toBool());
  EXPECT_FALSE(rowRoles(*rig.vm->rows(), 0)[QStringLiteral("selected")].toBool());
  // With no selection there is no current card, and no row carries the mark.
  rig.selected.reset();
  rig.vm->refresh();
  EXPECT_FALSE(rig.vm->hasCurrent());
  for (const QVariantMap& row : modelRows(*rig.vm->rows()))
    EXPECT_FALSE(row[QStringLiteral("selected")].toBool());
}

// The rows as QML reads them: one role per field, and a refresh that only
// changes values (a latency, the mark) keeps the rows, so their delegates stay.
TEST(LinesViewModelTest, RowsAreAListModelUpdatedInPlace) {
  LinesRig rig;
  // In Fatal mode the tester aborts the test on any breach of the model contract during every
  // later refresh and reset.
  QAbstractItemModelTester tester(rig.vm->rows(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  // Marking 103 as needing sing-box gives its row the engineTag that the expectations below check.
  rig.singBoxLines = {103};
  rig.vm->refresh();
  const QList<QVariantMap> rows = modelRows(*rig.vm->rows());
  ASSERT_EQ(rows.size(), 2);
  const QString icon = QStringLiteral("assets/android/mipmap-xxhdpi/ic_signal_%1.png");
  EXPECT_EQ(rows[0], (QVariantMap{{"lineId", qint64{101}},
                                  {"name", QStringLiteral("日本 01")},
                                  {"logo", QString()},
                                  {"latency", QStringLiteral("35ms")},
                                  {"latencyBand", QStringLiteral("green")},
                                  {"signalIcon", icon.arg("green")},
                                  {"selected", false},
                                  {"engineTag", QString()}}));
  EXPECT_EQ(rows[1], (QVariantMap{{"lineId", qint64{103}},
                                  {"name", QStringLiteral("美国 01")},
                                  {"logo", QString()},
                                  {"latency", QStringLiteral("180ms")},
                                  {"latencyBand", QStringLiteral("orange")},
                                  {"signalIcon", icon.arg("orange")},
                                  {"selected", false},
                                  {"engineTag", QStringLiteral("需安装 sing-box")}}));

  // The spies attach after the first refresh, so they count only the signals from the refreshes
  // that follow.
  QSignalSpy resets(rig.vm->rows(), &QAbstractItemModel::modelReset);
  QSignalSpy changes(rig.vm->rows(), &QAbstractItemModel::dataChanged);
  const QHash<int, QByteArray> names = rig.vm->rows()->roleNames();
  // The third argument of dataChanged holds the changed role ids. They are mapped to names and
  // sorted, so the comparison does not depend on the order of emission.
  const auto rolesOf = [&](const QList<QVariant>& change) {
    QStringList roles;
    for (int role : change[2].value<QList<int>>()) roles << QString::fromUtf8(names.value(role));
    roles.sort();
    return roles;
  };
  // Latency moves from 180 to 250 ms, which takes row 1 from orange to red and changes three
  // roles. Selecting 101 marks row 0. The old selection, 102, is not a row, so no row loses a
  // mark.
  rig.nodes[2].latencyText = QStringLiteral("250ms");
  rig.selected = rig.nodes[0];
  rig.vm->refresh();
  EXPECT_EQ(resets.size(), 0);
  ASSERT_EQ(changes.size(), 2);
  EXPECT_EQ(changes[0][0].toModelIndex().row(), 0);
  EXPECT_EQ(rolesOf(changes[0]), QStringList{"selected"});
  EXPECT_EQ(changes[1][0].toModelIndex().row(), 1);
  EXPECT_EQ(rolesOf(changes[1]), (QStringList{"latency", "latencyBand", "signalIcon"}));
  EXPECT_EQ(rowRoles(*rig.vm->rows(), 1)[QStringLiteral("latency")], QStringLiteral("250ms"));
  // A refresh with identical values emits neither a change nor a reset.
  rig.vm->refresh();  // nothing changed
  EXPECT_EQ(changes.size(), 2);

  // Another set of lines is a reset.
  rig.nodes.removeAt(0);
  // Removing 101 changes the set of ids, so the model resets instead of removing a single row.
  rig.vm->refresh();
  EXPECT_EQ(resets.size(), 1);
  EXPECT_EQ(rig.rowIds(), QList<qint64>{103});
}

TEST(LinesViewModelTest, ChoosingClosesThePageOnlyWhenAccepted) {
  LinesRig rig;
  // open pushes the "lines" page. opened reloads only when the list is empty, and here it holds
  // lines (compare the last test).
  rig.vm->open();
  rig.vm->opened();
  EXPECT_EQ(rig.reloads, 0);  // lines are loaded already
  rig.accept = false;
  rig.vm->choose(101);
  // The wait ends once selectNode has been recorded and busy has cleared. The next check confirms
  // that a refused choice leaves the page on the stack for 10 ms.
  ASSERT_TRUE(test::PumpUntil([&] { return rig.chosen.size() == 1 && !rig.vm->busy(); }));
  EXPECT_TRUE(test::StaysFalseFor(10, [&] { return rig.nav.pages().isEmpty(); }));
  EXPECT_EQ(rig.nav.pages(), QStringList{QStringLiteral("lines")});
  rig.accept = true;
  // An accepted choice pops the page.
  rig.vm->choose(103);
  EXPECT_TRUE(test::PumpUntil([&] { return rig.nav.pages().isEmpty(); }));
  EXPECT_EQ(rig.chosen, (QList<qint64>{101, 103}));
  EXPECT_TRUE(rig.nav.pages().isEmpty());
}

TEST(LinesViewModelTest, BusyLocksChoosingAndBack) {
  LinesRig rig;
  rig.vm->open();
  // holdSelect makes selectNode sleep 50 ms, so the first choose stays busy while the second tap
  // and back arrive. Both are ignored: only 101 is recorded and the depth stays at 1 until busy
  // ends.
  rig.holdSelect = true;
  rig.vm->choose(101);
  rig.vm->choose(103);  // a second tap while the first is awaited
  EXPECT_TRUE(rig.vm->busy());
  rig.vm->back();
  EXPECT_EQ(rig.nav.pageDepth(), 1);
  ASSERT_TRUE(test::PumpUntil([&] { return !rig.vm->busy(); }));
  EXPECT_EQ(rig.chosen, QList<qint64>{101});
  // The held choice was accepted, so the page closes once it finishes.
  EXPECT_EQ(rig.nav.pageDepth(), 0);

  // A switch running elsewhere: dimmed and locked until it ends.
  rig.vm->open();
  // A switch reported from outside locks the page in the same way: choose records nothing and back
  // leaves the page open.
  rig.switching = true;
  rig.vm->choose(103);
  rig.vm->back();
  EXPECT_EQ(rig.chosen, QList<qint64>{101});
  EXPECT_EQ(rig.nav.pageDepth(), 1);
  rig.switching = false;
  rig.vm->back();
  EXPECT_EQ(rig.nav.pageDepth(), 0);
  // Advanced lines cannot be chosen here.
  rig.vm->choose(102);
  EXPECT_EQ(rig.chosen, QList<qint64>{101});
}

// A line whose engine is missing is listed, tagged, and not chosen: the tap
// says what is missing and how to get it, and the page stays open.
TEST(LinesViewModelTest, ALineWhoseEngineIsMissingIsTaggedAndExplainedNotChosen) {
  LinesRig rig;
  // 103 is both selected and missing its engine, so the current card carries the same tag as its
  // row.
  rig.singBoxLines = {103};
  rig.selected = rig.nodes[2];
  rig.vm->refresh();
  const QList<QVariantMap> rows = modelRows(*rig.vm->rows());
  EXPECT_EQ(rows[0][QStringLiteral("engineTag")].toString(), QString());
  EXPECT_EQ(rows[1][QStringLiteral("engineTag")].toString(), QStringLiteral("需安装 sing-box"));
  EXPECT_EQ(rig.vm->current().engineTag, QStringLiteral("需安装 sing-box"));
  rig.vm->open();
  rig.vm->choose(103);
  // A missing engine sends a notice and never reaches selectNode. busy stays false and the page
  // stays open.
  ASSERT_TRUE(test::PumpUntil([&] { return !rig.notices.isEmpty(); }));
  EXPECT_TRUE(test::StaysFalseFor(10, [&] { return !rig.chosen.isEmpty(); }));
  EXPECT_FALSE(rig.vm->busy());
  EXPECT_EQ(rig.nav.pages(), QStringList{QStringLiteral("lines")});
  EXPECT_EQ(rig.notices,
            QStringList{QStringLiteral("此线路需要 sing-box 引擎，本机尚未安装。请安装 sing-box "
                                       "官方提供的 Debian 软件包后重试，或选择其他线路")});
  // An ordinary line can still be chosen right after the refusal.
  rig.vm->choose(101);
  EXPECT_TRUE(test::PumpUntil([&] { return rig.chosen == QList<qint64>{101}; }));
  // The tag and the message are free functions keyed by engine, and they also cover OpenVPN.
  EXPECT_EQ(missingEngineTag(VpnEngine::openVpn), QStringLiteral("需安装 OpenVPN"));
  EXPECT_TRUE(missingEngineMessage(VpnEngine::openVpn)
                  .contains(QStringLiteral("sudo apt install openvpn")));
}

TEST(LinesViewModelTest, OpeningWithoutLinesReloadsThem) {
  LinesRig rig;
  // With no lines, opened asks for exactly one reload.
  rig.nodes.clear();
  rig.vm->opened();
  EXPECT_EQ(rig.reloads, 1);
}

}  // namespace
}  // namespace tavrix::client
