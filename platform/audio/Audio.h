// Everything of platform/audio in one include.
#pragma once

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/OpenAL.h"
