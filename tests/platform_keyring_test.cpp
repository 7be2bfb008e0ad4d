#include "platform/keyring.hpp"

#include "docstore_temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// A private session bus with an unlocked gnome-keyring on it, for this test
// process only.
class KeyringTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        old_bus =
            std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
        const std::string home = dir.string();
        std::string cmd = "HOME=" + home + " dbus-daemon --session --fork --print-address=1 " +
                          "--print-pid=1 2>/dev/null";
        FILE* p = ::popen(cmd.c_str(), "r");
        char addr[512] = {0}, pid[64] = {0};
        if (!p || !std::fgets(addr, sizeof addr, p) || !std::fgets(pid, sizeof pid, p)) {
            if (p)
                ::pclose(p);
            GTEST_SKIP() << "no dbus-daemon here";
        }
        ::pclose(p);
        address = addr;
        address.erase(address.find_last_not_of("\n") + 1);
        bus_pid = std::atoi(pid);
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // In the foreground, so that its pid is known and it can be ended.
        std::string keyring = "(printf test | HOME=" + home + " XDG_DATA_HOME=" + home +
                              " gnome-keyring-daemon --foreground --unlock --components=secrets "
                              ">/dev/null 2>&1 &) ; sleep 0; pgrep -n -f 'gnome-keyring-daemon "
                              "--foreground --unlock --components=secrets' ";
        FILE* k = ::popen(keyring.c_str(), "r");
        char kpid[64] = {0};
        if (!k || !std::fgets(kpid, sizeof kpid, k)) {
            if (k)
                ::pclose(k);
            GTEST_SKIP() << "no gnome-keyring-daemon here";
        }
        ::pclose(k);
        keyring_pid = std::atoi(kpid);
        // Ready once it answers on the bus.
        for (int i = 0; i < 100; ++i) {
            if (platform::keyring_lookup("Quorvel", "probe", std::chrono::milliseconds(500)))
                break;
            ::usleep(20000);
        }
    }
    void TearDown() override {
        if (keyring_pid > 0)
            ::kill(keyring_pid, SIGTERM);
        if (bus_pid > 0)
            ::kill(bus_pid, SIGTERM);
        setenv("DBUS_SESSION_BUS_ADDRESS", old_bus.c_str(), 1);
        TempDirTest::TearDown();
    }
    std::string old_bus, address;
    int bus_pid = 0;
    int keyring_pid = 0;
};

} // namespace

TEST_F(KeyringTest, StoresFindsAndClearsBySpace) {
    EXPECT_EQ(*platform::keyring_lookup("Quorvel", "space-1"), std::nullopt);
    ASSERT_TRUE(platform::keyring_store("Quorvel", "space-1", "Quorvel – space-1", "secret-1"));
    ASSERT_TRUE(platform::keyring_store("Quorvel", "space-2", "Quorvel – space-2", "secret-2"));
    ASSERT_TRUE(platform::keyring_store("Quorvel", "space-1", "Quorvel – space-1", "secret-1b"));
    EXPECT_EQ(**platform::keyring_lookup("Quorvel", "space-1"), "secret-1b");
    EXPECT_EQ(**platform::keyring_lookup("Quorvel", "space-2"), "secret-2");
    EXPECT_EQ(*platform::keyring_lookup("Autre", "space-2"), std::nullopt);
    ASSERT_TRUE(platform::keyring_clear("Quorvel", "space-1"));
    EXPECT_EQ(*platform::keyring_lookup("Quorvel", "space-1"), std::nullopt);
    EXPECT_EQ(**platform::keyring_lookup("Quorvel", "space-2"), "secret-2");
}

TEST_F(KeyringTest, AMissingServiceIsARefusalWithinTheBound) {
    ::kill(bus_pid, SIGTERM);
    bus_pid = 0;
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    auto r = platform::keyring_lookup("Quorvel", "space-1", std::chrono::milliseconds(2000));
    EXPECT_FALSE(r);
    EXPECT_FALSE(
        platform::keyring_store("Quorvel", "space-1", "l", "s", std::chrono::milliseconds(2000)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
