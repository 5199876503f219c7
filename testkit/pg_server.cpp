#include "testkit/pg_server.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "testkit/child_process.h"
#include "testkit/ser2net_server.h"

namespace kqtest {
namespace {

constexpr int kCommandMs = 60000;

// The newest installed server's programs, or "".
std::string BinDir() {
  std::string best;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
    const std::string bin = entry.path().string() + "/bin";
    if (::access((bin + "/initdb").c_str(), X_OK) == 0 && bin > best) best = bin;
  }
  return best;
}

// The user the server runs as: ours, or postgres when we are root.
int ServerUser() {
  if (::geteuid() != 0) return -1;
  const passwd* user = ::getpwnam("postgres");
  return user != nullptr ? static_cast<int>(user->pw_uid) : -2;
}

}  // namespace

std::string PgServer::Unavailable() {
  if (BinDir().empty()) return "initdb is not installed (sudo scripts/install-deps.sh database)";
  if (ServerUser() == -2) return "running as root, and there is no user postgres to run the server as";
  return "";
}

PgServer::~PgServer() {
  std::string ignored;
  if (running_) Stop(ignored);
}

bool PgServer::Run(const std::vector<std::string>& argv, std::string& error) const {
  ChildProcess child;
  SpawnOptions options;
  options.userId = ServerUser();
  if (!child.Start(argv, options, error)) return false;
  if (!child.Wait(kCommandMs)) {
    error = argv[0] + " did not end in time";
    return false;
  }
  if (child.ExitCode() == 0) return true;
  error = argv[0] + " failed: " + child.Err() + child.Out();
  return false;
}

bool PgServer::Init(std::string& error) {
  const std::string unavailable = Unavailable();
  if (!unavailable.empty()) {
    error = unavailable;
    return false;
  }
  const int user = ServerUser();
  if (user >= 0) {
    std::error_code ignored;
    if (::chown(dir_.Path().c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)) != 0) {
      error = "cannot give the scratch folder to postgres";
      return false;
    }
  }
  const std::string passwordFile = dir_.File("owner.pw");
  std::ofstream(passwordFile) << kOwnerPassword << "\n";
  if (user >= 0 && ::chown(passwordFile.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)) != 0) {
    error = "cannot give the password file to postgres";
    return false;
  }
  port_ = FreeLoopbackPort();
  if (!Run({BinDir() + "/initdb", "-D", dir_.File("data"), "-U", kOwner, "--pwfile=" + passwordFile, "-A",
            "scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync"},
           error)) {
    return false;
  }
  made_ = true;
  return true;
}

bool PgServer::Start(std::string& error, bool durable) {
  if (!made_ && !Init(error)) return false;
  const std::string settings = "-k " + dir_.Path() + " -p " + std::to_string(port_) +
                               " -c listen_addresses=127.0.0.1" + (durable ? "" : " -c fsync=off");
  if (!Run({BinDir() + "/pg_ctl", "-D", dir_.File("data"), "-l", dir_.File("server.log"), "-w", "-t", "60", "-o",
            settings, "start"},
           error)) {
    return false;
  }
  running_ = true;
  std::string rows;
  // The database of the line, once.
  if (!Sql("SELECT 1", rows, error)) {
    PGconn* admin = PQconnectdb(OwnerUrl("postgres").c_str());
    PGresult* made = PQexec(admin, (std::string("CREATE DATABASE ") + kDatabase).c_str());
    const bool ok = PQresultStatus(made) == PGRES_COMMAND_OK;
    if (!ok) error = PQerrorMessage(admin);
    PQclear(made);
    PQfinish(admin);
    if (!ok) return false;
  }
  return true;
}

bool PgServer::Stop(std::string& error) {
  if (!running_) return true;
  if (!Run({BinDir() + "/pg_ctl", "-D", dir_.File("data"), "-m", "fast", "-w", "-t", "60", "stop"}, error)) return false;
  running_ = false;
  return true;
}

std::string PgServer::Url(const std::string& user, const std::string& password, const std::string& database) const {
  return "postgresql://" + user + ":" + password + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

bool PgServer::Sql(const std::string& sql, std::string& rows, std::string& error) const {
  std::unique_ptr<PGconn, void (*)(PGconn*)> connection(PQconnectdb(OwnerUrl().c_str()), PQfinish);
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    error = PQerrorMessage(connection.get());
    return false;
  }
  std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(connection.get(), sql.c_str()), PQclear);
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    error = PQresultErrorMessage(result.get());
    return false;
  }
  rows.clear();
  for (int row = 0; row < PQntuples(result.get()); ++row) rows += std::string(PQgetvalue(result.get(), row, 0)) + "\n";
  return true;
}

}  // namespace kqtest
