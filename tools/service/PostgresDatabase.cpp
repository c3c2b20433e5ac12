// The PostgreSQL connection (libpq): statements prepared once per
// connection and run with their parameters sent apart from the text.
#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

#include "Database.h"

namespace kr7314svc {
namespace {

struct FinishConnection {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct ClearResult {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ConnectionHandle = std::unique_ptr<PGconn, FinishConnection>;
using ResultHandle = std::unique_ptr<PGresult, ClearResult>;

// Serialization failure and deadlock: the transaction may run again.
bool IsConflict(const PGresult* result) {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  return state && (std::string_view(state) == "40001" || std::string_view(state) == "40P01");
}

std::string Trimmed(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class PostgresConnection final : public SqlConnection {
 public:
  explicit PostgresConnection(ConnectionHandle connection) : connection_(std::move(connection)) {}

  SqlResult Run(std::string_view sql, const std::vector<SqlValue>& params) override {
    SqlResult result;
    const std::string* name = Prepared(sql, static_cast<int>(params.size()), result);
    if (!name) return result;
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const SqlValue& value : params) values.push_back(value ? value->c_str() : nullptr);
    ResultHandle answer(PQexecPrepared(connection_.get(), name->c_str(), static_cast<int>(values.size()), values.data(),
                                       nullptr, nullptr, 0));
    return Take(answer.get(), result);
  }

  SqlResult RunScript(std::string_view sql) override {
    SqlResult result;
    ResultHandle answer(PQexec(connection_.get(), std::string(sql).c_str()));
    return Take(answer.get(), result);
  }

  // Read committed: every statement the store runs in a transaction locks
  // the rows it changes, and the checks it depends on are in that statement.
  SqlResult BeginWrite() override { return RunScript("BEGIN"); }

 private:
  const std::string* Prepared(std::string_view sql, int count, SqlResult& result) {
    const std::string key(sql);
    if (const auto found = names_.find(key); found != names_.end()) return &found->second;
    std::string name = "s" + std::to_string(names_.size() + 1);
    ResultHandle prepared(PQprepare(connection_.get(), name.c_str(), key.c_str(), count, nullptr));
    if (!Take(prepared.get(), result).ok) return nullptr;
    result = SqlResult{};
    return &names_.emplace(key, std::move(name)).first->second;
  }

  SqlResult& Take(const PGresult* answer, SqlResult& result) {
    const ExecStatusType status = answer ? PQresultStatus(answer) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      result.ok = false;
      result.retry = IsConflict(answer);
      result.error = "PostgreSQL: " +
                     Trimmed(answer ? PQresultErrorMessage(answer) : PQerrorMessage(connection_.get()));
      // A lost connection is opened again for the next use; the statements
      // prepared on it are gone with it.
      if (PQstatus(connection_.get()) != CONNECTION_OK) {
        PQreset(connection_.get());
        names_.clear();
      }
      return result;
    }
    result.ok = true;
    const char* changed = PQcmdTuples(const_cast<PGresult*>(answer));
    result.changed = changed && *changed ? std::atoll(changed) : 0;
    const int rows = PQntuples(answer);
    const int columns = PQnfields(answer);
    for (int r = 0; r < rows; ++r) {
      SqlRow row;
      row.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(answer, r, c))
          row.emplace_back(std::nullopt);
        else
          row.emplace_back(std::string(PQgetvalue(answer, r, c), static_cast<std::size_t>(PQgetlength(answer, r, c))));
      }
      result.rows.push_back(std::move(row));
    }
    return result;
  }

  ConnectionHandle connection_;
  std::unordered_map<std::string, std::string> names_;  // statement text -> prepared name
};

void Quiet(void*, const char*) {}  // notices ("already exists, skipping") are not the operator's concern

}  // namespace

std::unique_ptr<SqlConnection> ConnectPostgres(const std::string& url, std::string& error) {
  ConnectionHandle connection(PQconnectdb(url.c_str()));
  if (!connection || PQstatus(connection.get()) != CONNECTION_OK) {
    // libpq's message names the server, never the password.
    error = "PostgreSQL: " + Trimmed(connection ? PQerrorMessage(connection.get()) : "out of memory");
    return nullptr;
  }
  PQsetNoticeProcessor(connection.get(), &Quiet, nullptr);
  return std::make_unique<PostgresConnection>(std::move(connection));
}

}  // namespace kr7314svc
