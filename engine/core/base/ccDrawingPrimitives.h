// Debug drawing.
#pragma once

#include "platform/foundation/Geometry.h"

// Draws a line from origin to destination (points) with the current GL colour.
// Texturing and the colour and texture-coordinate arrays are off for the draw
// and on again afterwards, the engine's default drawing state.
void ccDrawSegment(CGPoint origin, CGPoint destination);
