// Links only the foundation, so the engine's headers are out of its sight.
#include "engine/core/nodes/CCNode.h"
