/*
 * Runs libpq's non-blocking calls to their end under a deadline and a stop flag. Connect drives
 * the handshake and then makes the connection non-blocking; Exec picks the way to send, and Run
 * flushes the command and collects its results. Both wait in WaitSocket, which asks Over before
 * each slice. After a false from Run a command may still be under way, so the caller should drop
 * the connection.
 */
#include "cli/records/pg_handles.h"

#include <poll.h>

namespace kqcli::pg {
namespace {

// Bounds how late a stop request is noticed during a wait: about a tenth of a second.
constexpr int kSliceMs = 100;

bool Over(const Limits& limits, std::string& error) {
  if (limits.stop != nullptr && limits.stop->load()) {
    error = "stopped";
    return true;
  }
  if (std::chrono::steady_clock::now() >= limits.deadline) {
    error = "no answer in time";
    return true;
  }
  return false;
}

// Waits for the socket, a slice at a time; false when the limits are over.
bool WaitSocket(PGconn* connection, short events, const Limits& limits, std::string& error) {
  // The socket is asked for on each call, since libpq may switch to another one while it connects.
  pollfd socket{PQsocket(connection), events, 0};
  if (socket.fd < 0) {
    error = "the connection is closed";
    return false;
  }
  for (;;) {
    // Checked before the poll, so a call past its deadline fails even when the socket is ready.
    if (Over(limits, error)) return false;
    if (poll(&socket, 1, kSliceMs) != 0) return true;  // ready, or an error the next call reports
  }
}

}  // namespace

Limits Within(std::chrono::milliseconds time, const std::atomic<bool>* stop) {
  return Limits{std::chrono::steady_clock::now() + time, stop};
}

std::string OneLine(const char* message) {
  std::string line;
  for (const char* c = message; c != nullptr && *c != '\0'; ++c) {
    // A run of breaks and tabs becomes one space and leading ones vanish: "a\n\tb\n" gives "a b"
    // once the trailing space is cut.
    if (*c == '\n' || *c == '\t' || *c == '\r') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += *c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

bool Connect(const std::string& url, const Limits& limits, Connection& connection, std::string& error) {
  // Later settings win: the URL's own override these defaults.
  const char* keys[] = {"application_name", "connect_timeout", "dbname", nullptr};
  const char* values[] = {"kq-flash-cli", "5", url.c_str(), nullptr};
  // The final 1 lets libpq expand dbname as a whole connection string or URI instead of taking it
  // as a plain database name.
  connection.reset(PQconnectStartParams(keys, values, 1));
  if (connection == nullptr) {
    error = "out of memory";
    return false;
  }
  if (PQstatus(connection.get()) == CONNECTION_BAD) {
    error = OneLine(PQerrorMessage(connection.get()));
    return false;
  }
  // The socket is first waited for as if the poll had asked to write.
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) {
      error = OneLine(PQerrorMessage(connection.get()));
      return false;
    }
    const short events = state == PGRES_POLLING_WRITING ? POLLOUT : POLLIN;
    if (!WaitSocket(connection.get(), events, limits, error)) return false;
    state = PQconnectPoll(connection.get());
  }
  // Sending may now stop with data still unsent, which is why Run has its flush loop.
  PQsetnonblocking(connection.get(), 1);
  return true;
}

bool Run(PGconn* connection, const std::function<int(PGconn*)>& send, const Limits& limits, Result& result,
         std::string& error) {
  result.reset();
  if (send(connection) != 1) {
    error = OneLine(PQerrorMessage(connection));
    return false;
  }
  int flushed;
  while ((flushed = PQflush(connection)) == 1) {
    // Waits for reading too: a server that is itself blocked on sending may not take more input
    // until its output is read.
    if (!WaitSocket(connection, POLLIN | POLLOUT, limits, error)) return false;
    PQconsumeInput(connection);
  }
  if (flushed < 0) {
    error = OneLine(PQerrorMessage(connection));
    return false;
  }
  // The first error is kept while the remaining results are read, because libpq accepts no new
  // command until PQgetResult has returned null.
  std::string failure;
  for (;;) {
    if (PQconsumeInput(connection) != 1) {
      error = OneLine(PQerrorMessage(connection));
      return false;
    }
    while (PQisBusy(connection) == 0) {
      Result next(PQgetResult(connection));
      if (next == nullptr) {
        if (failure.empty()) return true;
        error = failure;
        return false;
      }
      const ExecStatusType status = PQresultStatus(next.get());
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && failure.empty()) {
        failure = OneLine(PQresultErrorMessage(next.get()));
      }
      result = std::move(next);
    }
    if (!WaitSocket(connection, POLLIN, limits, error)) return false;
  }
}

bool Exec(PGconn* connection, const std::string& sql, const std::vector<const char*>& parameters,
          const Limits& limits, Result& result, std::string& error) {
  return Run(
      connection,
      [&](PGconn* c) {
        // Statements without values may come several at once.
        if (parameters.empty()) return PQsendQuery(c, sql.c_str());
        // Null types let the server infer them from the columns; null formats and the last 0 mean
        // text both ways, the form that ValueOf parses.
        return PQsendQueryParams(c, sql.c_str(), static_cast<int>(parameters.size()), nullptr, parameters.data(),
                                 nullptr, nullptr, 0);
      },
      limits, result, error);
}

}  // namespace kqcli::pg
