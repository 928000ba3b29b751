// The turns ahead that the framework keeps from its navigator's
// announcements (the framework's private part).
#pragma once

#include "framework/veldspire_framework.h"
#include "routing/veldspire_navigator_turn.h"

namespace VeldspireCore {

struct Framework::TNavigationTurns {
  NavigatorTurn First;
  NavigatorTurn Second;
  NavigatorTurn Continuation;
};

}  // namespace VeldspireCore
