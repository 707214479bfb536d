// Everything of platform/foundation in one include.
#pragma once

#include "Bundle.h"
#include "Clock.h"
#include "Files.h"
#include "Format.h"
#include "Geometry.h"
#include "KeyedArchive.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "Object.h"
#include "PropertyList.h"
#include "RunLoop.h"
#include "Selector.h"
#include "Thread.h"
#include "UserDefaults.h"
#include "Value.h"
