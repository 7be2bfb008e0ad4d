/*
 * A test fixture that builds an AutomationService over a fresh temporary folder. It uses a default
 * device configuration whose library folder lies inside that folder, a DocStore opened on the
 * folder, and a ManualClock starting at december_ms. SetUp pins TZ to UTC before building, so
 * local-time results do not depend on the machine. reload replaces only the service and keeps the
 * same config, document and clock, so a test can check what a new service picks up from them.
 */
#pragma once

// A service on a temporary data folder with its own configuration, document
// and virtual clock.

#include "automation/automation_service.hpp"
#include "docstore/doc_store.hpp"
#include "docstore_temp_dir.hpp"

#include <gtest/gtest.h>

// 2026-12-15 12:00 UTC: a check in December.
inline constexpr double december_ms = 1'797'336'000'000.0;

struct AutomationTest : TempDirTest {
    std::shared_ptr<config::ConfigStore> config;
    std::shared_ptr<docstore::DocStore> doc;
    std::shared_ptr<automation::ManualClock> clock;
    std::unique_ptr<automation::AutomationService> service;

    void SetUp() override {
        TempDirTest::SetUp();
        ::setenv("TZ", "UTC", 1);
        make_service();
    }
    void make_service() {
        auto c = config::DeviceConfig::make_default();
        c.automation.library_dir = (dir / "library").string();
        config = std::make_shared<config::ConfigStore>(dir / "device.json", c);
        auto d = docstore::DocStore::open(dir);
        // A failed ASSERT here returns from make_service only; SetUp then finishes with the test
        // already marked failed.
        ASSERT_TRUE(d.has_value());
        doc = *d;
        clock = std::make_shared<automation::ManualClock>(december_ms);
        service = std::make_unique<automation::AutomationService>(config, doc, dir, clock);
    }
    void reload() {
        service = std::make_unique<automation::AutomationService>(config, doc, dir, clock);
    }
};
