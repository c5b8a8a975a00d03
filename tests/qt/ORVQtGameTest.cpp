// The game cases both toolkits share (tests/realview/ORVGameCases.cpp,
// ORVGameLifeCases.cpp), run in a Qt host: the real Qt WebEngine view in a Qt
// window, Chromium's render processes for the web process.
#include <gtest/gtest.h>

#include "tests/qt/ORVQtRealView.h"
#include "tests/realview/ORVGameFixture.h"
#include "tests/realview/ORVGameLifeCases.h"
#include "tests/realview/ORVPageDialogCases.h"

namespace orvtest {

INSTANTIATE_TEST_SUITE_P(Qt, ORVRealGameTest, ::testing::Values(&qtToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Qt, ORVGameLifeTest, ::testing::Values(&qtToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Qt, ORVPageDialogTest, ::testing::Values(&qtToolkit()), toolkitName);

}  // namespace orvtest
