#pragma once
// A real PostgreSQL server for tests and benchmarks, in a scratch folder of
// its own: initdb, then pg_ctl start and stop (as often as a test wants), on
// a free loopback port and a Unix socket in the folder. As root (initdb
// refuses root) the server runs as the system user postgres. Every role
// logs in with a password (scram-sha-256), so a wrong one is refused as a
// real line's server would. Stopped and removed at the end.
#include <cstdint>
#include <string>

#include <vector>

#include "testkit/temp_dir.h"

namespace kqtest {

class PgServer {
 public:
  // Why no server can be run here, or "" (initdb not installed, no user to run it as).
  static std::string Unavailable();

  PgServer() = default;
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // The first start makes the cluster (owner role kOwner) and the
  // database kDatabase; fsync off unless durable (benchmarks want it on).
  bool Start(std::string& error, bool durable = false);
  bool Stop(std::string& error);
  bool Running() const { return running_; }

  uint16_t Port() const { return port_; }
  // postgresql://USER:PASSWORD@127.0.0.1:PORT/DATABASE
  std::string Url(const std::string& user, const std::string& password, const std::string& database = kDatabase) const;
  std::string OwnerUrl(const std::string& database = kDatabase) const { return Url(kOwner, kOwnerPassword, database); }

  // Runs SQL as the owner in kDatabase; with rows, the first column of each
  // row, one a line.
  bool Sql(const std::string& sql, std::string& rows, std::string& error) const;

  static constexpr const char* kOwner = "kq_owner";
  static constexpr const char* kOwnerPassword = "owner-secret";
  static constexpr const char* kDatabase = "line";

 private:
  bool Run(const std::vector<std::string>& argv, std::string& error) const;
  bool Init(std::string& error);

  TempDir dir_;
  uint16_t port_ = 0;
  bool made_ = false;
  bool running_ = false;
};

}  // namespace kqtest
