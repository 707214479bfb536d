// Links the game, which uses the screenless online clients only, not their views.
#include "online/ui/FBLikeDialog.h"
