// A stand-in server on 127.0.0.1 that every service of the directory points at.
#pragma once

#include "platform/foundation/Object.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ServiceDirectory.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"
#include "tools/standin/Standin.h"

#include <gtest/gtest.h>

class OnlineTest : public ::testing::Test {
protected:
    static standin::Options httpOnly() {
        standin::Options options;
        options.https = false;
        return options;
    }
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error();
        pf::ServiceDirectory::shared().reset();
        ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(server.httpBase()));
        pf::UserDefaults::resetStandardUserDefaults();
    }
    void TearDown() override {
        server.releaseStalls();
        pf::ServiceDirectory::shared().reset();
    }

    pf::AutoreleasePool pool;
    kl::ScopedBundle bundle{kl::bundleDir()};
    standin::Standin server{httpOnly()};
};
