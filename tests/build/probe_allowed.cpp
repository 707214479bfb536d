// Links the engine: its public headers and those of the layers below it are visible.
#include "engine/core/nodes/CCNode.h"
#include "platform/foundation/Object.h"
