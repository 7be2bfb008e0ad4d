#include "platform/keyring.hpp"

#include "docstore_temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// GLib keeps the first session bus a process connects to.
bool met_a_bus = false;

struct Bus {
    std::string address;
    int pid = 0;
};

// Starts a session bus of the test's own with `rules` (its auth and policy
// elements), and no service activation. Nullopt when dbus-daemon is missing.
std::optional<Bus> private_bus(const std::filesystem::path& dir, const std::string& rules) {
    const std::string conf = (dir / "bus.conf").string();
    std::ofstream(conf) << "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                        << rules << "</busconfig>";
    FILE* p = ::popen(("HOME=" + dir.string() + " dbus-daemon --config-file=" + conf +
                       " --fork --print-address=1 --print-pid=1 2>/dev/null")
                          .c_str(),
                      "r");
    char addr[512] = {0}, pid[64] = {0};
    if (!p || !std::fgets(addr, sizeof addr, p) || !std::fgets(pid, sizeof pid, p)) {
        if (p)
            ::pclose(p);
        return std::nullopt;
    }
    ::pclose(p);
    Bus bus{addr, std::atoi(pid)};
    bus.address.erase(bus.address.find_last_not_of("\n") + 1);
    return bus;
}

// A private session bus with an unlocked gnome-keyring on it, for this test
// process only.
class KeyringTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        old_bus =
            std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
        const std::string home = dir.string();
        // A bus without service activation: otherwise an early call starts a
        // second, locked keyring daemon that takes the name from ours and
        // outlives the test.
        auto bus = private_bus(dir, "<auth>EXTERNAL</auth><policy context=\"default\">"
                                    "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>");
        if (!bus)
            GTEST_SKIP() << "no dbus-daemon here";
        address = bus->address;
        bus_pid = bus->pid;
        met_a_bus = true;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // In the foreground, so that its pid is known and it can be ended.
        // `$!` names this test's daemon, not another test's started at once.
        // Its own runtime folder too: a daemon finding another's control socket
        // there hands its work to that one and leaves this bus without a keyring.
        std::string keyring = "printf test | HOME=" + home + " XDG_DATA_HOME=" + home +
                              " XDG_RUNTIME_DIR=" + home +
                              " gnome-keyring-daemon --foreground --unlock --components=secrets "
                              ">/dev/null 2>&1 & echo $!";
        FILE* k = ::popen(keyring.c_str(), "r");
        char kpid[64] = {0};
        if (!k || !std::fgets(kpid, sizeof kpid, k)) {
            if (k)
                ::pclose(k);
            GTEST_SKIP() << "no gnome-keyring-daemon here";
        }
        ::pclose(k);
        keyring_pid = std::atoi(kpid);
        // Ready once its default collection takes a secret: it answers on the
        // bus a little before the unlocked collection exists.
        for (int i = 0; i < 100; ++i) {
            if (platform::keyring_store("Probe", "probe", "probe", "x",
                                        std::chrono::milliseconds(500))) {
                (void)platform::keyring_clear("Probe", "probe");
                break;
            }
            ::usleep(20000);
        }
    }
    void TearDown() override {
        if (keyring_pid > 0) {
            ::kill(keyring_pid, SIGTERM);
            // It writes into the test's folder until it has gone.
            for (int i = 0; i < 300 && ::kill(keyring_pid, 0) == 0; ++i)
                ::usleep(10000);
        }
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
    auto first = platform::keyring_store("Quorvel", "space-1", "Quorvel – space-1", "secret-1");
    ASSERT_TRUE(first) << first.error();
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

// Its own fixture: the process must not have met another bus first. The bus
// takes the login and never answers a call (its policy lets no reply through).
class SilentBusTest : public TempDirTest {
  protected:
    void TearDown() override {
        if (bus_pid > 0)
            ::kill(bus_pid, SIGTERM);
        TempDirTest::TearDown();
    }
    int bus_pid = 0;
};

TEST_F(SilentBusTest, ABusThatNeverAnswersIsARefusalWithinTheBound) {
    if (met_a_bus)
        GTEST_SKIP() << "this process already holds another bus; run the test on its own";
    auto bus = private_bus(dir, "<policy context=\"default\"><allow send_destination=\"*\"/>"
                                "<allow own=\"*\"/></policy>");
    if (!bus)
        GTEST_SKIP() << "no dbus-daemon here";
    bus_pid = bus->pid;
    const std::string address = bus->address;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    auto found = platform::keyring_lookup("Quorvel", "space-1", std::chrono::milliseconds(300));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "trousseau indisponible");
    EXPECT_FALSE(
        platform::keyring_store("Quorvel", "space-1", "l", "s", std::chrono::milliseconds(300)));
    EXPECT_FALSE(platform::keyring_clear("Quorvel", "space-1", std::chrono::milliseconds(300)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}
