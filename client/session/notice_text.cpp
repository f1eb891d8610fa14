/*
 * Maps each kind of connection notice to a fixed Chinese status text. Only LineSelected reads
 * another field: the notice's line name is appended after the prefix.
 */
#include "session/notice_text.h"

namespace tavrix::client {

QString connectionNoticeText(const ConnectionNotice& notice) {
  using Kind = ConnectionNotice::Kind;
  switch (notice.kind) {
    case Kind::Busy:
      return QStringLiteral("正在切换线路，请稍候");
    case Kind::AdvancedLineUnsupported:
      return QStringLiteral("暂不支持高级节点");
    case Kind::LineSelected:
      return QStringLiteral("已选择 ") + notice.line;
    case Kind::LineConfigFailedKeptCurrent:
      return QStringLiteral("节点配置加载失败，保持当前线路");
    case Kind::NoLineSelected:
      return QStringLiteral("请先选择节点");
    case Kind::RepeatedLoss:
      return QStringLiteral("线路连续中断，请手动选择其他线路");
    case Kind::SwitchingAfterLoss:
      return QStringLiteral("线路连接中断，正在切换可用线路");
    case Kind::LossSwitchLookupFailed:
      return QStringLiteral("获取更优线路失败，请手动选择其他线路");
    case Kind::LossSwitchNoBetterLine:
      return QStringLiteral("暂无可用的更优线路，请手动选择其他线路");
    case Kind::SwitchedToBetterLine:
      return QStringLiteral("已切换至更优线路");
    case Kind::CurrentLineUnknown:
      return QStringLiteral("当前节点信息缺失，继续当前线路连接");
    case Kind::RecommendedLookupFailed:
      return QStringLiteral("获取更优线路失败，继续当前线路连接");
    case Kind::RecommendedNoBetterLine:
      return QStringLiteral("暂无可用的更优线路，继续当前线路连接");
    case Kind::NoBetterNode:
      return QStringLiteral("暂无更优节点，继续当前线路连接");
  }
  // Reached only by a kind value that matches no case; the status line then becomes empty.
  return {};
}

}  // namespace tavrix::client
