// Links the engine, but this header is private to it.
#include "engine/core/textures/CCTexturePVR.h"
