/*
 * Opens the home screen's two prompts as navigator dialogs when the home view model signals for
 * them. Each prompt's view model forwards its taps to the home view model through a guarded
 * pointer, and does nothing once that model is gone.
 */
#include "screens/home/home_prompts.h"

namespace tavrix::client {

void CongestionPromptViewModel::switchTapped() {
  if (home_) home_->switchLineTapped();
}

void CongestionPromptViewModel::continueTapped() {
  if (home_) home_->continueTapped();
}

void CongestionPromptViewModel::dismiss() {
  if (home_) home_->congestionClosed();
}

void PlanExpiredViewModel::buyTapped() {
  if (home_) home_->buyTapped();
}

void openHomePrompts(HomeViewModel& home, Navigation& navigation) {
  // home is the connection's context, so the connection ends with it; the captured navigation
  // reference must outlive home.
  QObject::connect(&home, &HomeViewModel::congestionRequested, &home, [&home, &navigation] {
    navigation.open(Screen::Congestion, new CongestionPromptViewModel(home));
  });
  QObject::connect(&home, &HomeViewModel::planExpiredRequested, &home, [&home, &navigation] {
    navigation.open(Screen::PlanExpired, new PlanExpiredViewModel(home));
  });
}

}  // namespace tavrix::client
