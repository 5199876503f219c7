// Names of network ports: what is taken, what is refused before anything
// is looked up or connected.
#include "platform/network_port_name.h"

#include <gtest/gtest.h>

namespace {

using platform::IsNetworkPortName;
using platform::NearNetworkPortName;
using platform::NetworkPortName;
using platform::ParseNetworkPortName;

TEST(NetworkPortName, WellFormedNamesAreSplit) {
  struct Case {
    const char* name;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {
      {"rfc2217://127.0.0.1:4001", "127.0.0.1", 4001},
      {"rfc2217://bench-3.lab.example:2217", "bench-3.lab.example", 2217},
      {"RFC2217://Chamber_2:1", "Chamber_2", 1},
      {"rfc2217://[::1]:65535", "::1", 65535},
      {"rfc2217://[fe80::1%eth0]:7000", "fe80::1%eth0", 7000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkPortName parsed;
    std::string error;
    EXPECT_TRUE(IsNetworkPortName(c.name));
    ASSERT_TRUE(ParseNetworkPortName(c.name, parsed, error)) << error;
    EXPECT_EQ(parsed.host, c.host);
    EXPECT_EQ(parsed.port, c.port);
  }
}

TEST(NetworkPortName, AnythingElseIsRefused) {
  const char* const names[] = {
      "rfc2217://",
      "rfc2217://host",
      "rfc2217://host:",
      "rfc2217://:4000",
      "rfc2217://host:0",
      "rfc2217://host:65536",
      "rfc2217://host:123456",
      "rfc2217://host:+40",
      "rfc2217://host:4000/",
      "rfc2217://host:4000?timeout=1",
      "rfc2217://ho st:4000",
      "rfc2217://host\x1b[2J:4000",
      "rfc2217://user@host:4000",
      "rfc2217://::1:4000",
      "rfc2217://[::1:4000",
      "rfc2217://[::1]4000",
      "rfc2217://[127.0.0.1]:4000",
      "rfc2217://[::1%]:4000x",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    NetworkPortName parsed;
    std::string error;
    EXPECT_TRUE(IsNetworkPortName(name));
    EXPECT_FALSE(ParseNetworkPortName(name, parsed, error));
    EXPECT_FALSE(error.empty());
  }
  for (const char* other : {"/dev/ttyUSB0", "COM7", "rfc2217:/host:1", "tcp://host:1", ""}) {
    EXPECT_FALSE(IsNetworkPortName(other)) << other;
  }
}

// Names nearly a network port's get the form to use; device paths, colons
// and all, are left alone.
TEST(NetworkPortName, NearMissesGetTheFormToUse) {
  struct Case {
    const char* name;
    const char* form;  // "" where the name is not a near miss
  };
  const Case cases[] = {
      {"127.0.0.1:40517", "rfc2217://127.0.0.1:40517"},
      {"bench-3.lab:2217", "rfc2217://bench-3.lab:2217"},
      {"tcp://127.0.0.1:40517", "rfc2217://127.0.0.1:40517"},
      {"telnet://[::1]:40517", "rfc2217://[::1]:40517"},
      {"::1:40517", "rfc2217://[::1]:40517"},
      {"[fe80::2]:7000", "rfc2217://[fe80::2]:7000"},
      {"tcp://host", "rfc2217://HOST:PORT"},
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", ""},
      {"/tmp/x:1", ""},
      {"/dev/ttyUSB0", ""},
      {"COM7", ""},
      {"\\\\.\\COM12", ""},
      {"ttyUSB0", ""},
      {"host:", ""},
      {":4000", ""},
      {"host:70000", ""},
      {"ho st:4000", ""},
      {"rfc2217://127.0.0.1:40517", ""},  // the scheme's own: parsed, not a near miss
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string form;
    EXPECT_EQ(NearNetworkPortName(c.name, form), *c.form != '\0') << c.name;
    if (*c.form != '\0') {
      EXPECT_EQ(form, c.form) << c.name;
    }
  }
  // Within the scheme, an IPv6 address without its brackets is shown with them.
  NetworkPortName parsed;
  std::string error;
  EXPECT_FALSE(ParseNetworkPortName("rfc2217://::1:40517", parsed, error));
  EXPECT_EQ(error, "an IPv6 address goes in brackets: rfc2217://[::1]:40517");
}

}  // namespace
