// The menu screens, as placeholders that show their names until each is built.
#pragma once

#include "framework/PlaceholderET.h"

KL_PLACEHOLDER_SCREEN(titleET, "title")
KL_PLACEHOLDER_SCREEN(creditsET, "credits")
KL_PLACEHOLDER_SCREEN(MenuET_New, "stage_select")
KL_PLACEHOLDER_SCREEN(optionET, "pause")
KL_PLACEHOLDER_SCREEN(resultET, "result")
KL_PLACEHOLDER_SCREEN(gameoverET, "game_over")
KL_PLACEHOLDER_SCREEN(CollectionRoomET, "collection_room")
KL_PLACEHOLDER_SCREEN(helpET, "help")
KL_PLACEHOLDER_SCREEN(settingsET, "settings")
KL_PLACEHOLDER_SCREEN(logoET, "logo")
KL_PLACEHOLDER_SCREEN(testET, "test")
KL_PLACEHOLDER_SCREEN(ShopET, "shop")
