// The menu screens: the built ones, and placeholders that show their names
// for those still to come.
#pragma once

#include "framework/PlaceholderET.h"
#include "screens/CollectionRoomET.h"
#include "screens/MenuET_New.h"
#include "screens/ShopET.h"
#include "screens/creditsET.h"
#include "screens/gameoverET.h"
#include "screens/helpET.h"
#include "screens/logoET.h"
#include "screens/optionET.h"
#include "screens/resultET.h"
#include "screens/settingsET.h"
#include "screens/testET.h"
#include "screens/titleET.h"
