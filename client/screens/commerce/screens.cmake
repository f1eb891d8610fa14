# The purchase tab and the payment confirmation: their view models and QML,
# added to the Tavrix.Screens module.
target_sources(tavrix_client_screens PRIVATE
  commerce/plan_slot.cpp commerce/plan_slot.h
  commerce/pay_method.cpp commerce/pay_method.h
  commerce/purchase_view_model.cpp commerce/purchase_view_model.h
  commerce/payment_confirm_view_model.cpp commerce/payment_confirm_view_model.h
)
target_link_libraries(tavrix_client_screens PUBLIC tavrix_client_session tavrix_client_account)
target_include_directories(tavrix_client_screens PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/commerce)

qt_target_qml_sources(tavrix_client_screens
  QML_FILES
    commerce/PurchaseScreen.qml
    commerce/PlanCard.qml
    commerce/PlanChip.qml
    commerce/InviteBanner.qml
    commerce/DisconnectFirstDialog.qml
    commerce/PaymentConfirmScreen.qml
    commerce/CurrentPlanCard.qml
    commerce/DiscountCodeBox.qml
    commerce/PayMethodRow.qml
)
