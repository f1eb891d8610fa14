// Whether the screen a long-lived view model serves is on screen, and whether
// it is still the same showing of it. The view model outlives its screen (the
// tab pages come and go with the tab), so an action that awaits takes a
// ticket first and goes on only while the showing it started in lasts.
// Showings are counted: a new screen may report itself before the one it
// replaces has gone.
#pragma once

#include <QtGlobal>

namespace tavrix::client {

class ScreenPresence {
 public:
  using Ticket = quint64;

  void shown() {
    ++showings_;
    ++live_;
  }
  void gone() {
    if (live_ > 0) --live_;
  }
  bool isShown() const { return live_ > 0; }
  // The latest showing; 0 while nothing is shown, which no check passes.
  Ticket ticket() const { return isShown() ? showings_ : 0; }
  bool stillShown(Ticket ticket) const { return isShown() && ticket != 0 && ticket == showings_; }

 private:
  Ticket showings_ = 0;
  int live_ = 0;
};

}  // namespace tavrix::client
