// The plan made of the command line: which units, under which rules.
#include "cli/plan/plan.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/plan/command_line.h"
#include "cli/plan/http_address.h"
#include "platform/terminal_text.h"
#include "product/variant_choice.h"

namespace {

using kqcli::Plan;
using kqcli::Programming;
using kqcli::UnitChoice;
using kqcli::UnitSourceKind;

// Runs a command line through both stages, parsing and then planning, and either one may refuse:
// false comes back with the reason in error. The program's name goes in front because ParseOptions
// takes the argc and argv of main. When parsing refuses, MakePlan is not reached and plan keeps
// what the caller had in it, so a test reads plan after a true result.
bool Make(std::vector<const char*> args, bool terminal, Plan& plan, std::string& error) {
  args.insert(args.begin(), "kq-flash-cli");
  kqcli::Options options;
  if (!kqcli::ParseOptions(static_cast<int>(args.size()), args.data(), options, error)) return false;
  return kqcli::MakePlan(options, terminal, plan, error);
}

// The table pins the source of units, the choice among them and the rules for many command lines.
// The calls after it pin the values that are carried over as given: ports, serial numbers, retries
// and output options.
TEST(Plan, UnitsAndRulesOfEachForm) {
  // args is what follows the program's name, and terminal goes to MakePlan as it stands. The
  // remaining fields are what the plan must then hold.
  struct Case {
    std::vector<const char*> args;
    bool terminal;
    UnitSourceKind source;
    UnitChoice choice;
    Programming programming;
    bool stopAtFirstOffer, checkFlashVariant;
  };
  // The first two rows differ in the terminal alone: without one programming is declined, with one
  // the user is asked. --yes gives Take either way. --check declines even at a terminal and is the
  // one row that stops at the first offer, and the row with named ports is the one that checks the
  // variant in the flash.
  const Case cases[] = {
      {{}, false, UnitSourceKind::System, UnitChoice::Discover, Programming::Decline, false, false},
      {{}, true, UnitSourceKind::System, UnitChoice::Discover, Programming::Ask, false, false},
      {{"--yes"}, true, UnitSourceKind::System, UnitChoice::Discover, Programming::Take, false, false},
      {{"--check"}, true, UnitSourceKind::System, UnitChoice::Discover, Programming::Decline, true, false},
      {{"--serial", "SN"}, true, UnitSourceKind::System, UnitChoice::Serial, Programming::Ask, false, false},
      {{"--all"}, true, UnitSourceKind::System, UnitChoice::All, Programming::Decline, false, false},  // nobody is asked
      {{"--all", "--serial", "A", "--serial", "B"}, true, UnitSourceKind::System, UnitChoice::All,
       Programming::Decline, false, false},
      {{"--simulate", "--all", "--yes"}, false, UnitSourceKind::Simulated, UnitChoice::All, Programming::Take, false, false},
      {{"--variant", "ferro", "--port", "/dev/pts/1", "--yes"}, false, UnitSourceKind::NamedPorts,
       UnitChoice::Discover, Programming::Take, false, true},
      {{"--list"}, true, UnitSourceKind::System, UnitChoice::List, Programming::Ask, false, false},
      {{"--watch"}, true, UnitSourceKind::System, UnitChoice::Watch, Programming::Decline, false, false},  // nobody is asked
      {{"--watch", "--yes"}, true, UnitSourceKind::System, UnitChoice::Watch, Programming::Take, false, false},
      {{"--watch", "--simulate", "--yes"}, true, UnitSourceKind::Simulated, UnitChoice::Watch, Programming::Take, false,
       false},
  };
  for (const Case& c : cases) {
    // The arguments are copied to strings for the trace because gtest prints a const char* with
    // its address, which would clutter the message.
    SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    // A new plan for each row, so no row can pass on a value left by the row before.
    Plan plan;
    std::string error;
    ASSERT_TRUE(Make(c.args, c.terminal, plan, error)) << error;
    EXPECT_EQ(plan.units.source, c.source);
    EXPECT_EQ(plan.units.choice, c.choice);
    EXPECT_EQ(plan.rules.programming, c.programming);
    EXPECT_EQ(plan.rules.stopAtFirstOffer, c.stopAtFirstOffer);
    EXPECT_EQ(plan.rules.checkFlashVariant, c.checkFlashVariant);
  }
  // The three calls below share this plan, so each group of expectations reads what the latest
  // call made of it.
  Plan plan;
  std::string error;
  ASSERT_TRUE(Make({"--all", "--variant", "lumen", "--port", "/dev/pts/1", "--port", "/dev/pts/2", "--force", "--json",
                    "--log", "audit.jsonl", "--quiet", "--trace"},
                   false, plan, error))
      << error;
  // Ports keep the order of the command line.
  EXPECT_EQ(plan.units.ports, (std::vector<std::string>{"/dev/pts/1", "/dev/pts/2"}));
  EXPECT_EQ(plan.units.variant, VariantChoice::Of(kVariantLumen));
  EXPECT_TRUE(plan.rules.force);
  EXPECT_TRUE(plan.output.json && plan.output.quiet && plan.output.trace);
  EXPECT_EQ(plan.output.auditPath, "audit.jsonl");
  // No --retry was given above, which means no retries. The next call asks for 3.
  EXPECT_EQ(plan.rules.retries, 0);
  ASSERT_TRUE(Make({"--watch", "--retry", "3"}, false, plan, error)) << error;
  EXPECT_EQ(plan.rules.retries, 3);
  // The option and its value are carried as two separate strings, in the form an argument list
  // needs.
  EXPECT_EQ(plan.rules.carried, (std::vector<std::string>{"--retry", "3"})) << "a finishing command repeats it";
  ASSERT_TRUE(Make({"--all", "--serial", "A", "--serial", "B"}, false, plan, error)) << error;
  // The serial numbers stay in the plan although the choice is All, as the table's row with --all
  // and --serial shows.
  EXPECT_EQ(plan.units.serials, (std::vector<std::string>{"A", "B"}));
}

// One port under two names (a link and its node) would have two runs fight for it.
TEST(Plan, OnePortUnderTwoNamesIsAUsageError) {
  // The folder has a fixed name, so what an interrupted run left is cleared first. An old link
  // there would make create_symlink fail, and the test would be skipped instead of run.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kq-plan-ports";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string node = (dir / "ttyUSB0").string();
  const std::string other = (dir / "ttyUSB1").string();
  const std::string link = (dir / "by-id-unit").string();
  // Plain empty files take the place of device nodes. They have to exist so that the link leads to
  // something.
  std::ofstream(node) << "";
  std::ofstream(other) << "";
  std::error_code linked;
  std::filesystem::create_symlink(node, link, linked);
  // Some systems or accounts do not allow symbolic links. The skip leaves the test here, before
  // the cases that need one.
  if (linked) GTEST_SKIP() << "no symbolic links here: " << linked.message();
  Plan plan;
  std::string error;
  // The paths differ as text, so comparing strings would let them pass. The message names both in
  // the order given.
  EXPECT_FALSE(Make({"--all", "--variant", "ferro", "--port", link.c_str(), "--port", node.c_str()}, false, plan, error));
  EXPECT_EQ(error, "the ports " + link + " and " + node + " are one device (one run per port)");
  // The same path given twice has a message of its own, as there is no second name to tell.
  EXPECT_FALSE(Make({"--all", "--variant", "ferro", "--port", node.c_str(), "--port", node.c_str()}, false, plan, error));
  EXPECT_NE(error.find("is named twice"), std::string::npos) << error;
  // Two different files are accepted, which shows that the refusals above come from the shared
  // device and not from giving two ports.
  EXPECT_TRUE(Make({"--all", "--variant", "ferro", "--port", node.c_str(), "--port", other.c_str()}, false, plan, error))
      << error;
  std::filesystem::remove_all(dir);
}

// --http and --usb-path: what they make of the plan, and every usage error
// that only the plan sees. A token is read from its file and never shown.
TEST(Plan, WebServerAndUsbPorts) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kq-plan-serve";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string good = (dir / "token").string();
  // 36 characters, so above the minimum of 32. The file gets a line feed after it, and the plan
  // must hold the token without that line feed.
  const std::string secret = "k8Qz-3vT_9wLm+X2/pR7sN0cYb4HdE1fGu6=";
  std::ofstream(good) << secret << "\n";
  const std::string shortToken = (dir / "short").string();
  // Six characters, refused for its length.
  std::ofstream(shortToken) << "abc123\n";
  const std::string spaced = (dir / "spaced").string();
  // 39 characters, so the length is enough and the blanks alone are the reason to refuse it.
  std::ofstream(spaced) << "a token with blanks that is long enough\n";
  // This file is not created: its case is the one that cannot be read.
  const std::string missing = (dir / "missing").string();

  Plan plan;
  std::string error;
#ifdef _WIN32
  // Windows does not tell a bridge's USB bus path: --usb-path is refused.
  EXPECT_FALSE(Make({"--watch", "--usb-path", "1-2"}, false, plan, error));
  ASSERT_TRUE(Make({"--watch", "--http", "127.0.0.1:8421"}, false, plan, error)) << error;
#else
  ASSERT_TRUE(Make({"--watch", "--http", "127.0.0.1:8421", "--usb-path", "1-2", "--usb-path", "1-1.4"}, false, plan,
                   error))
      << error;
  EXPECT_EQ(plan.units.usbPaths, (std::vector<std::string>{"1-2", "1-1.4"}));
#endif
  // An address on the loopback is accepted without a token file, and the token then stays empty.
  EXPECT_TRUE(plan.serve.on && plan.serve.loopback);
  EXPECT_EQ(plan.serve.host, "127.0.0.1");
  EXPECT_EQ(plan.serve.port, 8421);
  EXPECT_TRUE(plan.serve.token.empty());
  // The brackets belong to the notation and are gone from the host. The address :: stands for
  // every interface, so it is not loopback and the token file is required. Port 0 is accepted.
  ASSERT_TRUE(Make({"--all", "--http", "[::]:0", "--http-token-file", good.c_str(), "--http-open-metrics"}, false,
                   plan, error))
      << error;
  EXPECT_EQ(plan.serve.host, "::");
  EXPECT_FALSE(plan.serve.loopback);
  EXPECT_EQ(plan.serve.token, secret);
  EXPECT_TRUE(plan.serve.openMetrics);
  // The plan still holds the server of the call before. Without --http, planning has to switch it
  // off again, or serve.on would still be true here.
  EXPECT_FALSE(Make({"--watch"}, false, plan, error) && plan.serve.on);

  struct Refusal {
    std::vector<const char*> args;
    std::string error;  // the start of it
  };
  // A path as messages show it (a Windows path's backslashes escaped).
  const auto Shown = [](const std::string& path) { return platform::TerminalText(path); };
  // The rows go from options that lack their partner, through addresses beyond this machine
  // without a usable token, to malformed addresses and bus paths. The c_str() pointers are
  // borrowed from the strings above, which outlive the table.
  const Refusal refusals[] = {
      {{"--http", "127.0.0.1:8421"}, "--http goes with --watch or --all"},
      {{"--usb-path", "1-2"}, "--usb-path goes with --watch or --all"},
      {{"--watch", "--http", "0.0.0.0:8421"}, "--http 0.0.0.0:8421 is reachable beyond this machine: give --http-token-file"},
      {{"--watch", "--http", "station.example:8421"}, "--http station.example:8421 is reachable beyond"},
      {{"--watch", "--http", "0.0.0.0:8421", "--http-token-file", shortToken.c_str()},
       "--http-token-file: " + Shown(shortToken) + " must hold a token of at least 32 characters"},
      {{"--watch", "--http", "0.0.0.0:8421", "--http-token-file", spaced.c_str()},
       "--http-token-file: " + Shown(spaced) + " must hold a token"},
      {{"--watch", "--http", "0.0.0.0:8421", "--http-token-file", missing.c_str()},
       "--http-token-file: cannot read " + Shown(missing)},
      {{"--watch", "--http", "127.0.0.1:70000"}, "--http: the port must be a number from 0 to 65535"},
      {{"--watch", "--http", "::1:8421"}, "--http: an IPv6 address goes in brackets"},
      {{"--watch", "--http", "8421"}, "--http needs HOST:PORT"},
      {{"--watch", "--http", "a b:1"}, "--http: 'a b' is neither an address nor a host name"},
      {{"--watch", "--usb-path", "ttyUSB0"}, "--usb-path needs a USB bus path as --list shows it"},
      {{"--watch", "--usb-path", "1-2", "--usb-path", "1-2"}, "the USB bus path 1-2 is named twice"},
      {{"--watch", "--http-open-metrics"}, "--http-open-metrics goes with --http-token-file"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(refusal.args.begin(), refusal.args.end())));
    EXPECT_FALSE(Make(refusal.args, false, plan, error));
    // rfind with position 0 looks at the very start and nowhere else, so this asks whether the
    // message begins with the expected text. The rest may differ, such as a system's reason for an
    // unreadable file.
    EXPECT_EQ(error.rfind(refusal.error, 0), 0u) << error;
    EXPECT_EQ(error.find(secret), std::string::npos);
  }
  std::filesystem::remove_all(dir);
}

// The loopback is told apart from everything else, in every form.
TEST(Plan, HttpAddressesAndBusPaths) {
  struct Case {
    const char* text;
    const char* host;
    int port;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1:8421", "127.0.0.1", 8421, true}, {"127.9.8.7:1", "127.9.8.7", 1, true},
      {"localhost:0", "localhost", 0, true},       {"[::1]:8421", "::1", 8421, true},
      {"0.0.0.0:80", "0.0.0.0", 80, false},        {"[::]:8421", "::", 8421, false},
      {"192.0.2.10:8421", "192.0.2.10", 8421, false}, {"bench-3.lab:8421", "bench-3.lab", 8421, false},
      {"128.0.0.1:8421", "128.0.0.1", 8421, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    kqcli::HttpAddress address;
    std::string error;
    ASSERT_TRUE(kqcli::ParseHttpAddress(c.text, address, error)) << error;
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(address.loopback, c.loopback);
  }
  // Among these are a missing host, a missing or empty port, an octet of 256, an unclosed bracket,
  // brackets around something that is no address, a host starting with a hyphen and a letter after
  // the port's digits.
  for (const char* bad : {"", ":8421", "127.0.0.1", "127.0.0.1:", "127.0.0.1:x", "256.0.0.1:1", "[::1:1",
                          "[zz]:1", "-a:1", "1.2.3:1a"}) {
    SCOPED_TRACE(bad);
    kqcli::HttpAddress address;
    std::string error;
    EXPECT_FALSE(kqcli::ParseHttpAddress(bad, address, error));
  }
  // Authority puts back the brackets that parsing took off. Without them the port could not be
  // told from the last group of an IPv6 address.
  EXPECT_EQ(kqcli::Authority("::1", 8421), "[::1]:8421");
  EXPECT_EQ(kqcli::Authority("127.0.0.1", 1), "127.0.0.1:1");
  // A bus number, a hyphen, then port numbers joined by dots, one for each hub on the way.
  for (const char* path : {"1-2", "1-1.2", "3-1.2.4.1", "10-9"}) EXPECT_TRUE(kqcli::IsUsbBusPath(path)) << path;
  // Near misses matter most here: a dot with no number after it, a trailing blank and a second
  // hyphen are all refused.
  for (const char* path : {"", "1", "1-", "-2", "1-1.", "1-.2", "usb1", "1-2 ", "/dev/ttyUSB0", "1-2-3"}) {
    EXPECT_FALSE(kqcli::IsUsbBusPath(path)) << path;
  }
}

}  // namespace
