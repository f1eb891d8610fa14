// What the line catalogue, the VPN controller and the line switcher tell the
// user about a choice, a refused tap or a switch. They report the kind; the
// session turns it into the status line's text (session/notice_text.h).
#pragma once

#include <QString>

namespace tavrix::client {

struct ConnectionNotice {
  enum class Kind {
    // A tap that must wait for the running switch or attempt.
    Busy,
    // The catalogue's choices.
    AdvancedLineUnsupported,
    LineSelected,  // `line` names it
    LineConfigFailedKeptCurrent,
    // The connect control without a chosen line.
    NoLineSelected,
    // The automatic switch after a lost connection.
    RepeatedLoss,
    SwitchingAfterLoss,
    LossSwitchLookupFailed,
    LossSwitchNoBetterLine,
    SwitchedToBetterLine,
    // The congestion prompt's switch to the recommended line.
    CurrentLineUnknown,
    RecommendedLookupFailed,
    RecommendedNoBetterLine,
    NoBetterNode,
  };

  Kind kind;
  QString line = {};

  bool operator==(const ConnectionNotice&) const = default;
};

}  // namespace tavrix::client
