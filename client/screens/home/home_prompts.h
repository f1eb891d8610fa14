// The home screen's prompts after a connect attempt, as dialogs of the
// navigator: the sheet after a timed-out attempt and the plan-expired card.
// Their view models hand the taps to the home screen's view model.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QPointer>

#include "screens/home/home_view_model.h"
#include "screens/shell/navigation.h"

namespace tavrix::client {

class CongestionPromptViewModel : public DialogViewModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened by the home screen's view model")

 public:
  explicit CongestionPromptViewModel(HomeViewModel& home, QObject* parent = nullptr)
      : DialogViewModel(parent), home_(&home) {}

  Q_INVOKABLE void switchTapped();
  Q_INVOKABLE void continueTapped();
  // However the sheet went, the attempt's prompt is over.
  void dismiss() override;

 private:
  QPointer<HomeViewModel> home_;
};

class PlanExpiredViewModel : public DialogViewModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened by the home screen's view model")

 public:
  explicit PlanExpiredViewModel(HomeViewModel& home, QObject* parent = nullptr)
      : DialogViewModel(parent), home_(&home) {}

  Q_INVOKABLE void buyTapped();

 private:
  QPointer<HomeViewModel> home_;
};

// Opens the prompts `home` asks for through `navigation`.
void openHomePrompts(HomeViewModel& home, Navigation& navigation);

}  // namespace tavrix::client
