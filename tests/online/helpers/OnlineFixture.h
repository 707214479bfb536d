// A stand-in server on 127.0.0.1 that every service of the directory points at.
#pragma once

#include "platform/foundation/UserDefaults.h"
#include "platform/net/ServiceDirectory.h"
#include "tests/helpers/standin/StandinServices.h"

class OnlineTest : public kl::StandinTest {};
