# The real-view cases every toolkit shares, as source lists for each toolkit's
# test programs: a toolkit adds its own ORV<Toolkit>RealView.cpp and
# instantiates the suites these define.
# The views: the view rules over the toolkit's harness, the views' own cases
# and a web view's own life.
set(ORVANE_REALVIEW_VIEW_CASES
  ${PROJECT_SOURCE_DIR}/tests/support/ORVViewContract.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ORVPageBudgetCases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ORVRealViewHarness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ORVViewsCases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ORVWebViewLifeCases.cpp
  ${PROJECT_SOURCE_DIR}/tests/service/ORVTestCertificates.cpp)
# A game joined at the reference game service: its views, life, navigation and dialogs.
set(ORVANE_REALVIEW_GAME_CASES
  ${CMAKE_CURRENT_LIST_DIR}/ORVGameCases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ORVGameLifeCases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ORVPageNavigationCases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ORVPageDialogCases.cpp)
