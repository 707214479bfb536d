// Links the screenless online clients, which sit below the screen framework.
#include "framework/V15Util.h"
