// The menu screens: the built ones, and placeholders that show their names
// for those still to come.
#pragma once

#include "framework/PlaceholderET.h"
#include "screens/CollectionRoomET.h"
#include "screens/MenuET_New.h"
#include "screens/ShopET.h"
#include "screens/creditsET.h"
#include "screens/gameoverET.h"
#include "screens/logoET.h"
#include "screens/optionET.h"
#include "screens/resultET.h"
#include "screens/titleET.h"

KL_PLACEHOLDER_SCREEN(helpET, "help")
KL_PLACEHOLDER_SCREEN(settingsET, "settings")
KL_PLACEHOLDER_SCREEN(testET, "test")
