// The station's web server over real sockets, in this process: hostile and
// malformed requests get their status and change nothing, the token is
// asked where set, connections past the cap are refused at once and idle
// ones dropped, a reader of the event stream that does not read is
// dropped, and no second server shares the port.
#include "cli/serve/web_server.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/http_client.h"

namespace {

using kqcli::serve::EventHub;
using kqcli::serve::Reply;
using kqcli::serve::Routes;
using kqcli::serve::WebServer;
using kqtest::HttpExchange;
using kqtest::HttpGet;
using Clock = std::chrono::steady_clock;

// Runs a WebServer on a loopback port and talks to it in raw request bytes, checking statuses,
// limits and the event stream. Each test begins with Serve, which fills the route table, starts a
// server over it and the fixture's event hub, and notes the port; the client helpers then connect
// there. TearDown closes the hub first and then stops the server. The cap and the head's time
// limit are read from the server's own constants, so the checks follow a change of either.
const std::string kToken = "0123456789abcdefghijklmnopqrstuvwxyzABCD";

class WebServerTest : public ::testing::Test {
 protected:
  // A failed ASSERT returns only from this function, so the tests wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well. A second call in one test replaces the routes before
  // the old server object, so that server must be stopped first.
  void Serve(const std::string& token = "", bool openMetrics = false) {
    routes_ = std::make_unique<Routes>(token, openMetrics);
    routes_->Add("/", Routes::Guard::Open, [](const std::string&) { return Text("the page\n"); });
    routes_->Add("/api/v1/units", Routes::Guard::Token, [](const std::string&) { return Text("{}\n"); });
    routes_->Add("/metrics", Routes::Guard::Metrics, [](const std::string&) { return Text("m 1\n"); });
    routes_->Add("/api/v1/events", Routes::Guard::Token, [](const std::string&) {
      Reply reply;
      reply.events = true;
      return reply;
    });
    server_ = std::make_unique<WebServer>(*routes_, hub_);
    std::string error;
    // Port 0 lets the system pick a free port, so test runs side by side do not collide.
    ASSERT_TRUE(server_->Start("127.0.0.1", 0, error)) << error;
    port_ = server_->Port();
  }
  // Also runs when Serve failed before a server was made, hence the null check. After the token
  // test it repeats a Close and a Stop already done there, so both must bear a second call.
  void TearDown() override {
    hub_.Close();
    if (server_) server_->Stop();
  }
  static Reply Text(const std::string& text) {
    Reply reply;
    reply.type = "text/plain";
    reply.body = text;
    return reply;
  }

  // Declared before the server that is built on it: members are destroyed in reverse order, so the
  // server goes first, then the routes, then the hub.
  EventHub hub_;
  std::unique_ptr<Routes> routes_;
  std::unique_ptr<WebServer> server_;
  uint16_t port_ = 0;
};

TEST_F(WebServerTest, MalformedAndHostileRequestsGetTheirStatusAndNothingElse) {
  ASSERT_NO_FATAL_FAILURE(Serve());
  // The third row's head is about 8,320 bytes and has a line without a colon, yet its size
  // decides: 431, not 400. The last row's bare newlines must not end the head, or it would be
  // answered before it grew too long. A refused method gets 405 even with a body; a GET with a
  // body gets 413. An escaped slash must not match a route, so /api%2fv1%2funits is 404. The
  // literal is split after \x01 because the hex escape would otherwise take in the b.
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", 200},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n", 431},
      {"GET / HTTP/1.1\r\n" + std::string(200, 'X') + ": " + std::string(100, 'b') + "\r\n" +
           std::string(8000, 'c') + "\r\n\r\n", 431},
      {"BREW / HTTP/1.1\r\n\r\n", 405},
      {"POST /api/v1/units HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", 405},
      {"PUT / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'z'), 405},
      {"GET / HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody", 413},
      {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n", 413},
      {"GET /../../etc/passwd HTTP/1.1\r\n\r\n", 404},
      {"GET /..%2f..%2fetc%2fpasswd HTTP/1.1\r\n\r\n", 404},
      {"GET /api%2fv1%2funits HTTP/1.1\r\n\r\n", 404},
      {"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n\r\n", 404},
      {"GET /etc/passwd HTTP/1.1\r\n\r\n", 404},
      {"GET /nothing HTTP/1.1\r\n\r\n", 404},
      {"GET / HTTP/1.1\r\nX: a\x01" "b\r\n\r\n", 400},
      {"GET / HTTP/1.1\nHost: x\n\n" + std::string(9000, '\n'), 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.request.substr(0, 60)));
    const kqtest::HttpReply reply = HttpExchange(port_, c.request);
    ASSERT_TRUE(reply.answered) << reply.error;
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_NE(reply.Header("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    if (c.status == 405) {
      EXPECT_EQ(reply.Header("Allow"), "GET, HEAD");
    }
    EXPECT_EQ(reply.body.find("root:"), std::string::npos);
  }
  // Bytes that are no HTTP and never end a head (a TLS hello): dropped at the
  // head's time limit, unanswered.
  const Clock::time_point start = Clock::now();
  // The length 11 is given because the bytes hold zeros; without it the string would end after the
  // first four.
  const kqtest::HttpReply tls =
      HttpExchange(port_, std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11));
  EXPECT_FALSE(tls.answered);
  EXPECT_EQ(tls.error, "no answer (0 bytes)") << "closed, not left open";
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kqcli::serve::kHeadWaitMs + 2000));
  // Two requests on one connection, the second pipelined behind the first.
  const kqtest::HttpReply two = HttpExchange(
      port_, "GET / HTTP/1.1\r\nHost: x\r\n\r\nGET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(two.status, 200);
  // The client splits off only the first head, so the second reply, head included, stands in the
  // body. The second request asks for the close that ends the exchange.
  EXPECT_NE(two.body.find("HTTP/1.1 404"), std::string::npos) << two.body;
  EXPECT_EQ(HttpGet(port_, "/").body, "the page\n");
}

TEST_F(WebServerTest, TheTokenIsAskedForTheStationsDataWhereOneIsSet) {
  for (bool openMetrics : {false, true}) {
    SCOPED_TRACE(openMetrics ? "--http-open-metrics" : "metrics behind the token");
    ASSERT_NO_FATAL_FAILURE(Serve(kToken, openMetrics));
    // The token ends in D, so the three near misses (last character dropped, an x added, D turned
    // into E) show that the whole token and its length count. The scheme's case does not matter,
    // but the scheme itself must be there and be Bearer. An unknown path is 404 even without a
    // token.
    const struct {
      const char* path;
      std::string authorization;
      int status;
    } cases[] = {
        {"/", "", 200},  // the page's own files hold no data
        {"/api/v1/units", "", 401},
        {"/api/v1/units", "Bearer " + kToken, 200},
        {"/api/v1/units", "bearer " + kToken, 200},
        {"/api/v1/units", "Bearer " + kToken.substr(0, kToken.size() - 1), 401},
        {"/api/v1/units", "Bearer " + kToken + "x", 401},
        {"/api/v1/units", "Bearer " + kToken.substr(0, kToken.size() - 1) + "E", 401},
        {"/api/v1/units", "Basic " + kToken, 401},
        {"/api/v1/units", kToken, 401},
        {"/api/v1/events", "", 401},
        {"/metrics", "", openMetrics ? 200 : 401},
        {"/metrics", "Bearer " + kToken, 200},
        {"/nothing", "", 404},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " " + c.authorization);
      std::string request = std::string("GET ") + c.path + " HTTP/1.1\r\nConnection: close\r\n";
      if (!c.authorization.empty()) request += "Authorization: " + c.authorization + "\r\n";
      const kqtest::HttpReply reply = HttpExchange(port_, request + "\r\n");
      EXPECT_EQ(reply.status, c.status) << reply.error;
      if (c.status == 401) {
        EXPECT_EQ(reply.Header("WWW-Authenticate").rfind("Bearer", 0), 0u);
      }
    }
    // The next round's Serve replaces the routes, so this round's server has to be stopped by
    // then.
    hub_.Close();
    server_->Stop();
  }
}

// 200 connections that say nothing: the cap's worth are held (each until
// its head is late), the rest answered 503 at once; the server answers
// again as soon as the idle ones are dropped.
TEST_F(WebServerTest, ConnectionsPastTheCapAreRefusedAtOnceAndIdleOnesDropped) {
  ASSERT_NO_FATAL_FAILURE(Serve());
  std::vector<std::unique_ptr<kqtest::RawConnection>> idle;
  std::string error;
  for (int i = 0; i < 200; ++i) {
    // Kept in the vector to the end of the test: a connection closed on this side would free its
    // place under the cap and spoil the count.
    idle.push_back(std::make_unique<kqtest::RawConnection>());
    ASSERT_TRUE(idle.back()->Connect(port_, error)) << error;
  }
  size_t refused = 0, held = 0;
  for (auto& connection : idle) {
    // The first connection gets the longer wait so that the server can deal with all 200; the
    // others' answers should be there by then. The counting must end before the head's time limit,
    // since a held connection that has been dropped counts as neither held nor refused.
    const std::string answer = connection->Receive(connection == idle.front() ? 1000 : 20);
    if (answer.rfind("HTTP/1.1 503", 0) == 0) {
      ++refused;
    } else if (answer.empty() && !connection->Ended()) {
      ++held;
    }
  }
  EXPECT_EQ(held, kqcli::serve::kConnectionCap);
  EXPECT_EQ(refused, 200 - kqcli::serve::kConnectionCap);
  const Clock::time_point start = Clock::now();
  kqtest::HttpReply reply;
  // While the cap is still reached this request is itself refused, so it is repeated until a place
  // comes free.
  while (Clock::now() - start < std::chrono::milliseconds(kqcli::serve::kHeadWaitMs + 5000)) {
    reply = HttpGet(port_, "/");
    if (reply.status == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(reply.status, 200) << "the page answers once the idle connections are dropped";
  for (auto& connection : idle) {
    EXPECT_TRUE(connection->WaitEnd(kqcli::serve::kHeadWaitMs + 2000)) << "an idle connection is closed";
  }
}

// A reader of the event stream that reads nothing: its queue fills, or its
// connection takes no more, and it is dropped; the stream's other readers
// and the server go on.
TEST_F(WebServerTest, AnEventStreamReaderThatDoesNotReadIsDropped) {
  ASSERT_NO_FATAL_FAILURE(Serve());
  kqtest::EventStreamClient reading;
  std::string error;
  ASSERT_TRUE(reading.Open(port_, "", error)) << error;
  kqtest::RawConnection stalled;
  ASSERT_TRUE(stalled.Connect(port_, error)) << error;
  // A small buffer makes the unread events back up to the server sooner.
  stalled.SetReceiveBuffer(4096);
  stalled.Send("GET /api/v1/events HTTP/1.1\r\nHost: x\r\n\r\n");
  const Clock::time_point start = Clock::now();
  // Both readers must be registered before the first event; otherwise the publishing loop below
  // would end at once with nothing shown.
  while (hub_.Readers() < 2 && Clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(hub_.Readers(), 2u);
  // The reader that reads takes each event before the next comes.
  const std::string event = "data: {\"event\":\"progress\",\"padding\":\"" + std::string(2000, 'p') + "\"}\n\n";
  size_t published = 0;
  while (hub_.Readers() == 2 && Clock::now() - start < std::chrono::seconds(30)) {
    hub_.Publish(event);
    ++published;
    // Waiting for each event keeps this reader's queue short, so only the stalled one can fill.
    // Comparing with the number published also shows that no event is lost or doubled on the way.
    ASSERT_TRUE(reading.PumpUntil([&] { return reading.Events().size() == published; }, 5000));
  }
  EXPECT_EQ(hub_.Readers(), 1u) << "the reader that did not read is gone after " << published << " events";
  hub_.Publish("data: {\"event\":\"after\"}\n\n");
  EXPECT_TRUE(reading.PumpUntil([&] { return !reading.Events().empty() && reading.Events().back().data ==
                                               "{\"event\":\"after\"}"; },
                                5000));
  EXPECT_EQ(HttpGet(port_, "/").status, 200);
}

TEST_F(WebServerTest, NoSecondServerTakesThePort) {
  ASSERT_NO_FATAL_FAILURE(Serve());
  WebServer second(*routes_, hub_);
  std::string error;
  EXPECT_FALSE(second.Start("127.0.0.1", port_, error));
  EXPECT_EQ(error, "cannot serve on 127.0.0.1:" + std::to_string(port_) +
                       ": the port is taken, or the address is not one of this machine's");
  // The failed start must leave the first server answering.
  EXPECT_EQ(HttpGet(port_, "/").body, "the page\n");
}

}  // namespace
