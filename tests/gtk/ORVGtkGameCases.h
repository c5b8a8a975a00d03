// What only WebKitGTK needs of a game, in either GTK: the channel kept out of
// the frames inside the game page (WebKitGTK does not tell which frame posted
// a message) and the game view's own navigation rule. Each GTK's test
// program instantiates ORVGtkGameTest with its toolkit.
#pragma once

#include "tests/realview/ORVGameFixture.h"

namespace orvtest {

class ORVGtkGameTest : public ORVRealGameTest {};

}  // namespace orvtest
