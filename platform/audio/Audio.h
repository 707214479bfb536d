// Everything of platform/audio in one include.
#pragma once

#include "AudioFile.h"
#include "AudioPlayer.h"
#include "AudioSession.h"
#include "OpenAL.h"
