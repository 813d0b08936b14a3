/*
 * Checks how the command line turns into a command: first which argument counts as the switch,
 * then what that switch means to a first instance, to a later one and to the quit test. The
 * parameterised suite puts each switch through all three functions, so one row shows where their
 * answers differ.
 */
#include "server/desktop/desktop_host.h"

#include <gtest/gtest.h>

#include <vector>

namespace kx {
namespace {

// Puts a program name at argv[0], so the arguments of a case begin at index 1 as in a real call;
// with {} argc is 1.
std::string SwitchOf(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "kx_server");
  return ServerSwitch(static_cast<int>(arguments.size()), arguments.data());
}

TEST(DesktopHost, TheSwitchIsTheFirstArgumentBesideTheHomeFolder) {
  EXPECT_EQ(SwitchOf({}), "");
  EXPECT_EQ(SwitchOf({"/stop"}), "/stop");
  EXPECT_EQ(SwitchOf({"--home", "/srv/kx", "/STOP"}), "/STOP");
  // The search ends at the first match: "/start" behind "/quit" has no effect.
  EXPECT_EQ(SwitchOf({"--home=/srv/kx", "/quit", "/start"}), "/quit");
  EXPECT_EQ(SwitchOf({"/start", "--home", "/srv/kx"}), "/start");
  EXPECT_EQ(SwitchOf({"--home", "/srv/kx"}), "");
}

struct SwitchCase {
  const char* server_switch;
  ServerCommand first;
  std::optional<ServerCommand> second;
  bool quit;
};

class Switches : public testing::TestWithParam<SwitchCase> {};

TEST_P(Switches, ComparedIgnoringCase) {
  const SwitchCase c = GetParam();
  EXPECT_EQ(FirstInstanceCommand(c.server_switch), c.first);
  EXPECT_EQ(SecondInstanceCommand(c.server_switch), c.second);
  EXPECT_EQ(IsQuitSwitch(c.server_switch), c.quit);
}

// For "/quit" FirstInstanceCommand still gives Start, so only IsQuitSwitch tells a first instance
// to end. "/restart" and "stop" without its slash start a first instance but pass nothing on.
INSTANTIATE_TEST_SUITE_P(
    All, Switches,
    testing::Values(SwitchCase{"", ServerCommand::Start, ServerCommand::Start, false},
                    SwitchCase{"/start", ServerCommand::Start, ServerCommand::Start, false},
                    SwitchCase{"/Start", ServerCommand::Start, ServerCommand::Start, false},
                    SwitchCase{"/stop", ServerCommand::Stop, ServerCommand::Stop, false},
                    SwitchCase{"/STOP", ServerCommand::Stop, ServerCommand::Stop, false},
                    SwitchCase{"/quit", ServerCommand::Start, ServerCommand::Quit, true},
                    SwitchCase{"/QUIT", ServerCommand::Start, ServerCommand::Quit, true},
                    SwitchCase{"/restart", ServerCommand::Start, std::nullopt, false},
                    SwitchCase{"stop", ServerCommand::Start, std::nullopt, false}));

}  // namespace
}  // namespace kx
