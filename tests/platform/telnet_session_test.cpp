// The telnet side of a network port without any I/O: what the client says,
// what it answers, the data and the line reports it takes out, however the
// server's bytes are cut into pieces and whatever it sends.
#include "platform/telnet_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::ComPortCommand;
using platform::TelnetSession;
using Bytes = std::vector<uint8_t>;

// What ser2net sends first on a connection: WILL and DO SUPPRESS-GO-AHEAD,
// WILL ECHO, DONT ECHO, DO and WILL BINARY, DO COM-PORT-OPTION, then a
// modem state notification.
const Bytes kSer2netOpening = {0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF,
                               0xFE, 0x01, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD,
                               0x2C, 0xFF, 0xFA, 0x2C, 0x6B, 0x00, 0xFF, 0xF0};

Bytes Pending(TelnetSession& session) {
  Bytes out(session.Pending(), session.Pending() + session.PendingSize());
  session.Sent(out.size());
  return out;
}

Bytes Feed(TelnetSession& session, const Bytes& bytes) {
  Bytes data(bytes.size());
  data.resize(session.Receive(bytes.data(), bytes.size(), data.data()));
  return data;
}

TEST(TelnetSession, AgreesWithTheServersOpeningAndRefusesEcho) {
  TelnetSession session;
  session.Start();
  EXPECT_EQ(Pending(session), (Bytes{0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x2C}));
  EXPECT_FALSE(session.Agreed());
  EXPECT_TRUE(Feed(session, kSer2netOpening).empty());
  EXPECT_TRUE(session.Agreed());
  EXPECT_FALSE(session.Refused());
  // DO SGA, WILL SGA, DONT ECHO; the requests of our own are only acknowledged.
  EXPECT_EQ(Pending(session), (Bytes{0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x03, 0xFF, 0xFE, 0x01}));
  // Asking again what is agreed changes nothing and is not answered.
  EXPECT_TRUE(Feed(session, {0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C}).empty());
  EXPECT_EQ(session.PendingSize(), 0u);
}

// Each step of the negotiation as an observer is told of it ("> " sent,
// "< " received), in the order the session takes them.
class StepLog : public platform::TelnetObserver {
 public:
  void OptionCommand(bool sent, uint8_t verb, uint8_t option) override {
    Step(sent, "", {verb, option});
  }
  void ComPortMessage(bool sent, ComPortCommand command, const uint8_t* value, size_t size) override {
    Bytes numbers = {static_cast<uint8_t>(command)};
    numbers.insert(numbers.end(), value, value + size);
    Step(sent, "com ", numbers);
  }
  void Step(bool sent, const char* what, const Bytes& numbers) {
    std::string step = sent ? "> " : "< ";
    step += what;
    for (size_t i = 0; i < numbers.size(); ++i) {
      if (i > 0) step += ' ';
      step += std::to_string(numbers[i]);
    }
    steps.push_back(step);
  }
  std::vector<std::string> steps;
};

TEST(TelnetSession, AnObserverIsToldOfEveryStepInOrder) {
  TelnetSession session;
  StepLog log;
  session.SetObserver(&log);
  session.Start();
  Feed(session, {0xFF, 0xFB, 0x01, 0xFF, 0xFD, 0x2C});  // WILL ECHO, DO COM-PORT-OPTION
  session.Request(ComPortCommand::SetBaudRate, 230400);
  Feed(session, {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x03, 0x84, 0x00, 0xFF, 0xF0});
  EXPECT_EQ(log.steps, (std::vector<std::string>{"> 251 0", "> 253 0", "> 251 44", "< 251 1", "> 254 1",
                                                 "< 253 44", "> com 1 0 3 132 0", "< com 1 0 3 132 0"}));
  // The session is the same with or without one.
  session.SetObserver(nullptr);
  Feed(session, {0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00});  // DO and WILL BINARY
  EXPECT_EQ(log.steps.size(), 8u);
  EXPECT_TRUE(session.Agreed());
}

TEST(TelnetSession, ARefusedOptionOrDataWithoutTelnetIsTold) {
  struct Case {
    const char* what;
    Bytes server;
    bool refused;
    bool plainData;
  };
  const Case cases[] = {
      {"DONT COM-PORT-OPTION", {0xFF, 0xFE, 0x2C}, true, false},
      {"WONT BINARY", {0xFF, 0xFC, 0x00}, true, false},
      {"DONT BINARY", {0xFF, 0xFE, 0x00}, true, false},
      {"a banner", {'P', 'o', 'r', 't', '\r', '\n'}, false, true},
      {"a doubled 0xFF first", {0xFF, 0xFF}, false, true},
      {"telnet, then data", {0xFF, 0xF1, 'x'}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetSession session;
    session.Start();
    Feed(session, c.server);
    EXPECT_EQ(session.Refused(), c.refused);
    EXPECT_EQ(session.DataBeforeTelnet(), c.plainData);
    EXPECT_FALSE(session.Agreed());
  }
}

// One stream with every kind of command, fed whole, in two pieces at every
// cut, and byte by byte: the same data, reports and answers each time.
TEST(TelnetSession, CommandsSplitAnywhereGiveTheSameResult) {
  Bytes stream = kSer2netOpening;
  stream.insert(stream.end(), {0x06, 0xFF, 0xFF, 0x00, 0xFF, 0xFF});  // data 06 FF 00 FF
  stream.insert(stream.end(), {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x03, 0x84, 0x00, 0xFF, 0xF0});
  stream.insert(stream.end(), {0xFF, 0xFA, 0x2C, 0x66, 0x08, 0xFF, 0xF0});
  stream.insert(stream.end(), {0xFF, 0xF1, 0xA5});                    // NOP, data A5
  stream.insert(stream.end(), {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xF0});
  stream.insert(stream.end(), {0xFF, 0xFD, 0x18, 0x10, 0xFF, 0xFF});  // DO TTYPE, data 10 FF
  const Bytes data = {0x06, 0xFF, 0x00, 0xFF, 0xA5, 0x10, 0xFF};

  auto run = [&](const std::vector<size_t>& cuts) {
    TelnetSession session;
    session.Start();
    Pending(session);  // the offer
    Bytes got;
    size_t from = 0;
    for (size_t to : cuts) {
      const Bytes piece(stream.begin() + from, stream.begin() + to);
      const Bytes d = Feed(session, piece);
      got.insert(got.end(), d.begin(), d.end());
      from = to;
    }
    EXPECT_EQ(got, data);
    EXPECT_TRUE(session.Agreed());
    EXPECT_EQ(session.Answers(ComPortCommand::SetBaudRate), 2u);
    EXPECT_EQ(session.ReportedBaudRate(), 0x00FF00FFu);
    EXPECT_EQ(session.Reported(ComPortCommand::SetDataSize), 8);
    EXPECT_EQ(session.Answers(ComPortCommand::NotifyModemState), 1u);
    return Pending(session);
  };
  const Bytes whole = run({stream.size()});
  EXPECT_EQ(whole.size(), 12u);  // DO SGA, WILL SGA, DONT ECHO, WONT TTYPE
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(run({cut, stream.size()}), whole);
  }
  std::vector<size_t> each;
  for (size_t i = 1; i <= stream.size(); ++i) each.push_back(i);
  EXPECT_EQ(run(each), whole);
}

// The server is not trusted: a suboption of any length, one cut short by a
// command, answers of the wrong size and a flood of requests leave the
// session's memory as it was, and the data around them intact.
TEST(TelnetSession, WhateverTheServerSendsMemoryStaysBounded) {
  TelnetSession session;
  session.Start();
  Pending(session);
  Feed(session, kSer2netOpening);
  Pending(session);

  Bytes stream = {0xFF, 0xFA, 0x2C, 0x65};
  stream.insert(stream.end(), 100000, 0x41);                  // a baud rate 100000 bytes long
  stream.insert(stream.end(), {0xFF, 0xF0, 0x01});
  stream.insert(stream.end(), {0xFF, 0xFA, 0x2C, 0x66, 0x07});  // no end mark: DO BINARY cuts it
  stream.insert(stream.end(), {0xFF, 0xFD, 0x00, 0x02});
  stream.insert(stream.end(), {0xFF, 0xFA, 0x2C, 0x65, 0x01, 0xFF, 0xF0});  // one byte of rate
  stream.insert(stream.end(), {0xFF, 0xFA, 0x2C, 0x67, 0x01, 0x02, 0xFF, 0xF0});
  stream.insert(stream.end(), {0xFF, 0xFA, 0xFF, 0xF0, 0x03});  // empty suboption
  for (int i = 0; i < 5000; ++i) stream.insert(stream.end(), {0xFF, 0xFD, 0x99});
  stream.push_back(0x04);
  const Bytes data = Feed(session, stream);
  EXPECT_EQ(data, (Bytes{0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(session.Answers(ComPortCommand::SetBaudRate), 0u);
  EXPECT_EQ(session.Answers(ComPortCommand::SetParity), 0u);
  EXPECT_EQ(session.Reported(ComPortCommand::SetDataSize), 0);
  EXPECT_EQ(session.DroppedSuboptions(), 5u);
  EXPECT_TRUE(session.Agreed());
  // Every request got its WONT until the output was full; none was cut.
  EXPECT_EQ(session.PendingSize(), TelnetSession::kOutputRoom / 3 * 3);
  EXPECT_EQ(session.DroppedAnswers(), 5000u - TelnetSession::kOutputRoom / 3);
}

TEST(TelnetSession, RequestsAndDataDoubleEveryFf) {
  TelnetSession session;
  session.Request(ComPortCommand::SetBaudRate, 0x00FFFFFF);
  session.Request(ComPortCommand::PurgeData, 1);
  session.Request(ComPortCommand::SetDataSize, 0xFF);
  EXPECT_EQ(Pending(session),
            (Bytes{0xFF, 0xFA, 0x2C, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0,
                   0xFF, 0xFA, 0x2C, 0x0C, 0x01, 0xFF, 0xF0,
                   0xFF, 0xFA, 0x2C, 0x02, 0xFF, 0xFF, 0xFF, 0xF0}));

  struct Case {
    Bytes in;
    size_t room;
    size_t taken;
    Bytes out;
  };
  const Case cases[] = {
      {{0x01, 0xFF, 0x02}, 8, 3, {0x01, 0xFF, 0xFF, 0x02}},
      {{0x01, 0xFF, 0x02}, 2, 1, {0x01}},  // a doubled byte is never split
      {{0xFF, 0xFF}, 3, 1, {0xFF, 0xFF}},
      {{0xFF, 0xFF}, 4, 2, {0xFF, 0xFF, 0xFF, 0xFF}},
      {{}, 4, 0, {}},
  };
  for (const Case& c : cases) {
    Bytes out(c.room);
    size_t written = 0;
    EXPECT_EQ(TelnetSession::Escape(c.in.data(), c.in.size(), out.data(), c.room, written), c.taken);
    out.resize(written);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
