#include "server/service/service_host.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "platform/control_loop.h"
#include "platform/registry.h"
#include "server/core/dm_server.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

class ServiceHost : public testing::Test {
protected:
  ServiceHost() : server_(home_.Path(), events_, debug_) {
    test::WriteFileBytes(home_ / "kxserver.ini", "[Settings]\nPortNumber=0\nIPv=1\n");
    server_.ListenerTuning().loopback_only = true;
  }

  void Notify(std::string_view state) {
    std::lock_guard lock(mutex_);
    states_.emplace_back(state);
  }
  std::vector<std::string> States() {
    std::lock_guard lock(mutex_);
    return states_;
  }

  test::TempDir home_;
  MemoryEventLog events_;
  DebugLog debug_;
  TdmServer server_;
  ControlLoop loop_;
  std::mutex mutex_;
  std::vector<std::string> states_;
};

// A save of the settings that fails is fatal: the saver asks for the service's own stop, which
// runs on the control loop and ends the service with 3, so that systemd does not restart it
// onto the same failure.
TEST_F(ServiceHost, AFatalSaveStopsTheServiceWithThree) {
  TKX_Service_16 service(server_, loop_, [this](std::string_view state) { Notify(state); });
  std::thread saver;
  loop_.Post([&] {
    // Ready by now: the loop runs after READY. A folder where the settings file belongs makes
    // every save of it fail.
    fs::create_directories(home_ / "Data" / "kvl_srv.cfg" / "in the way");
    saver = std::thread([&] {
      server_.SetModified();
      server_.Stores().SaveInfo();
    });
  });
  EXPECT_EQ(service.Run(Registry(home_ / "machine.ini")), kServiceExitDoNotRestart);
  saver.join();
  const auto states = States();
  ASSERT_GE(states.size(), 2u);
  EXPECT_TRUE(states[0].starts_with("READY=1\nSTATUS=")) << states[0];
  EXPECT_EQ(states.back(), "STOPPING=1");
  EXPECT_FALSE(server_.Active());
  bool reported = false;
  for (const auto& entry : events_.Entries()) reported |= entry.message.starts_with("Kelvane Server encountered");
  EXPECT_TRUE(reported);
}

TEST_F(ServiceHost, PauseAndContinueSwitchTheServerAndReportTheStatus) {
  TKX_Service_16 service(server_, loop_, [this](std::string_view state) { Notify(state); });
  bool paused = false, continued = true;
  loop_.Post([&] {
    service.ServicePause();
    paused = server_.Paused();
    service.ServiceContinue();
    continued = !server_.Paused() && server_.Active();
    service.ServiceStop();
  });
  EXPECT_EQ(service.Run(Registry(home_ / "machine.ini")), kServiceExitStopped);
  EXPECT_TRUE(paused);
  EXPECT_TRUE(continued);
  const auto states = States();
  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states[1], "STATUS=Paused");
  EXPECT_EQ(states[2], "STATUS=Ready");
  EXPECT_EQ(states[3], "STOPPING=1");
  EXPECT_TRUE(fs::is_regular_file(home_ / "Data" / "kvl_srv.cfg")) << "the stop saved the settings";
}

}  // namespace
}  // namespace kx
