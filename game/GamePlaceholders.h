// The game screen and its in-game interface, as placeholders that show their
// names until the run gameplay is built.
#pragma once

#include "framework/PlaceholderET.h"

KL_PLACEHOLDER_SCREEN(GameUIET, "ingame_ui")
KL_PLACEHOLDER_SCREEN(BasicGameET, "game")
