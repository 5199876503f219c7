#pragma once
// libpq behind small owners: a connection and a result each free
// themselves. Every call waits on the socket in short slices, so that a
// server that is slow or silent never holds a caller past its deadline or
// past a stop request; failures come back as false with one line of words.
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kqcli::pg {

struct Finish {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct Clear {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Connection = std::unique_ptr<PGconn, Finish>;
using Result = std::unique_ptr<PGresult, Clear>;

// How long a call may take, and a flag that ends it early (may be null).
struct Limits {
  std::chrono::steady_clock::time_point deadline;
  const std::atomic<bool>* stop = nullptr;
};
Limits Within(std::chrono::milliseconds time, const std::atomic<bool>* stop);

// Connects with a connection string or postgresql:// URI (every libpq
// setting passes through; the program only adds defaults that it overrides).
bool Connect(const std::string& url, const Limits& limits, Connection& connection, std::string& error);

// Sends with send (a PQsend... call) and waits for its result; the last
// result stays in result (rows where there are some).
bool Run(PGconn* connection, const std::function<int(PGconn*)>& send, const Limits& limits, Result& result,
         std::string& error);

// SQL with text parameters (null where absent) through Run; without
// parameters, several statements may come at once.
bool Exec(PGconn* connection, const std::string& sql, const std::vector<const char*>& parameters,
          const Limits& limits, Result& result, std::string& error);

// libpq's message as one line.
std::string OneLine(const char* message);

}  // namespace kqcli::pg
