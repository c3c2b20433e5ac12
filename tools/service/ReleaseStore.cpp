#include "ReleaseStore.h"

#include <charconv>
#include <chrono>

namespace kr7314svc {

// Times are seconds since 1970 (UTC), as elsewhere in the store. A
// release's files are kept in list order (position); their MD5 in hex.
// active_release holds one row, the release every later login gets (NULL
// before the first activation).
const char* const kReleaseTables = R"(
CREATE TABLE releases (
  number BIGINT PRIMARY KEY,
  created BIGINT NOT NULL,
  note TEXT NOT NULL,
  manifest_patterns TEXT NOT NULL,
  file_count BIGINT NOT NULL,
  byte_count BIGINT NOT NULL
);
CREATE TABLE release_files (
  release_number BIGINT NOT NULL REFERENCES releases (number),
  position BIGINT NOT NULL,
  list_path TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  size BIGINT NOT NULL,
  manifest INTEGER NOT NULL CHECK (manifest IN (0, 1)),
  md5 TEXT NOT NULL,
  PRIMARY KEY (release_number, position)
);
CREATE TABLE active_release (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  release_number BIGINT REFERENCES releases (number),
  changed BIGINT NOT NULL
);
INSERT INTO active_release (id, release_number, changed) VALUES (1, NULL, 0);
CREATE TABLE client_releases (
  platform TEXT PRIMARY KEY,
  version INTEGER NOT NULL,
  name TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  published BIGINT NOT NULL
);
CREATE TABLE manuals (
  serial TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  published BIGINT NOT NULL
);
)";

namespace {

std::string Now() {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

long long Number(const SqlValue& value) {
  long long number = 0;
  if (value) std::from_chars(value->data(), value->data() + value->size(), number);
  return number;
}

std::string Text(const SqlValue& value) { return value.value_or(std::string()); }

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

std::optional<Md5Digest> Md5FromHex(const std::string& hex) {
  Md5Digest md5{};
  if (hex.size() != md5.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < md5.size(); ++i) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(hex.data() + i * 2, hex.data() + i * 2 + 2, value, 16);
    if (ec != std::errc() || end != hex.data() + i * 2 + 2) return std::nullopt;
    md5[i] = static_cast<std::uint8_t>(value);
  }
  return md5;
}

std::string UtcText(long long seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

class StoreReleaseRows final : public ReleaseRows {
 public:
  explicit StoreReleaseRows(Database& database) : db_(database) {}

  std::optional<long long> AddRelease(const std::string& note, const std::vector<std::string>& patterns,
                                      const std::vector<ReleaseFile>& files, std::string& error) override {
    long long number = 0;
    long long bytes = 0;
    for (const ReleaseFile& f : files) bytes += f.size;
    const bool done = db_.Transact(
        [&](SqlConnection& connection, SqlError& failure) {
          // Publishers on several nodes take turns on the one row, so that
          // no two give out the same number.
          const SqlResult turn = connection.Run("UPDATE active_release SET changed = changed WHERE id = 1");
          if (!turn.ok) return failure.From(turn);
          const SqlResult next = connection.Run("SELECT COALESCE(MAX(number), 0) + 1 FROM releases");
          if (!next.ok) return failure.From(next);
          if (next.rows.size() != 1) return failure.Say("no release number");
          number = Number(next.rows[0][0]);
          const std::string release = std::to_string(number);
          const SqlResult added = connection.Run(
              "INSERT INTO releases (number, created, note, manifest_patterns, file_count, byte_count) "
              "VALUES ($1, $2, $3, $4, $5, $6)",
              {release, Now(), note, JoinLines(patterns), std::to_string(files.size()), std::to_string(bytes)});
          if (!added.ok) return failure.From(added);
          for (std::size_t i = 0; i < files.size(); ++i) {
            const ReleaseFile& f = files[i];
            const SqlResult file = connection.Run(
                "INSERT INTO release_files (release_number, position, list_path, sha256, size, manifest, md5) "
                "VALUES ($1, $2, $3, $4, $5, $6, $7)",
                {release, std::to_string(i), f.listPath, f.sha256, std::to_string(f.size), f.manifest ? "1" : "0",
                 ToHex(f.md5.data(), f.md5.size())});
            if (!file.ok) return failure.From(file);
          }
          return true;
        },
        error);
    if (!done) return std::nullopt;
    return number;
  }

  std::optional<std::vector<ReleaseSummary>> ListReleases(std::string& error) override {
    std::vector<ReleaseSummary> releases;
    const bool done = db_.Read(
        [&](SqlConnection& connection, SqlError& failure) {
          const SqlResult list = connection.Run(
              "SELECT r.number, r.created, r.note, r.manifest_patterns, r.file_count, r.byte_count, "
              "CASE WHEN a.release_number = r.number THEN 1 ELSE 0 END "
              "FROM releases r CROSS JOIN active_release a ORDER BY r.number");
          if (!list.ok) return failure.From(list);
          releases.clear();
          for (const SqlRow& row : list.rows) {
            releases.push_back({Number(row[0]), UtcText(Number(row[1])), Text(row[2]), SplitLines(Text(row[3])),
                                Number(row[4]), Number(row[5]), Number(row[6]) != 0});
          }
          return true;
        },
        error);
    if (!done) return std::nullopt;
    return releases;
  }

  bool ActivateRelease(long long number, std::string& error) override {
    bool found = false;
    const bool done = db_.Transact(
        [&](SqlConnection& connection, SqlError& failure) {
          const SqlResult set = connection.Run(
              "UPDATE active_release SET release_number = $1, changed = $2 "
              "WHERE id = 1 AND EXISTS (SELECT 1 FROM releases WHERE number = $1)",
              {std::to_string(number), Now()});
          if (!set.ok) return failure.From(set);
          found = set.changed == 1;
          return true;
        },
        error);
    if (done && !found) error = "there is no release " + std::to_string(number);
    return done && found;
  }

  std::optional<long long> ActiveRelease(std::string& error) override {
    long long number = 0;
    const bool done = db_.Read(
        [&](SqlConnection& connection, SqlError& failure) {
          const SqlResult active = connection.Run("SELECT release_number FROM active_release WHERE id = 1");
          if (!active.ok) return failure.From(active);
          number = active.rows.empty() ? 0 : Number(active.rows[0][0]);
          return true;
        },
        error);
    if (!done) return std::nullopt;
    return number;
  }

  std::optional<std::vector<ReleaseFile>> FilesOf(long long number, std::string& error) override {
    std::vector<ReleaseFile> files;
    const bool done = db_.Read(
        [&](SqlConnection& connection, SqlError& failure) {
          const SqlResult read = connection.Run(
              "SELECT list_path, sha256, size, manifest, md5 FROM release_files "
              "WHERE release_number = $1 ORDER BY position",
              {std::to_string(number)});
          if (!read.ok) return failure.From(read);
          files.clear();
          files.reserve(read.rows.size());
          for (const SqlRow& row : read.rows) {
            const auto md5 = Md5FromHex(Text(row[4]));
            if (!md5) return failure.Say("release " + std::to_string(number) + ": bad digest of " + Text(row[0]));
            files.push_back(
                {Text(row[0]), Text(row[1]), static_cast<std::uint32_t>(Number(row[2])), Number(row[3]) != 0, *md5});
          }
          return true;
        },
        error);
    if (!done || files.empty()) return std::nullopt;  // every release has files
    return files;
  }

  bool SetClient(const ClientBuild& build, std::string& error) override {
    return db_.Transact(
        [&](SqlConnection& connection, SqlError& failure) {
          const SqlResult set = connection.Run(
              "INSERT INTO client_releases (platform, version, name, sha256, published) VALUES ($1, $2, $3, $4, $5) "
              "ON CONFLICT (platform) DO UPDATE SET version = excluded.version, name = excluded.name, "
              "sha256 = excluded.sha256, published = excluded.published",
              {build.platform, std::to_string(build.version), build.name, build.sha256, Now()});
          return set.ok || failure.From(set);
        },
        error);
  }

  std::optional<ClientBuild> ClientFor(const std::string& platform, std::string& error) override {
    std::optional<ClientBuild> build;
    db_.Read(
        [&](SqlConnection& connection, SqlError& failure) {
          const SqlResult read = connection.Run(
              "SELECT platform, version, name, sha256 FROM client_releases WHERE platform = $1", {platform});
          if (!read.ok) return failure.From(read);
          build.reset();
          if (!read.rows.empty()) build = ToClient(read.rows[0]);
          return true;
        },
        error);
    return build;
  }

  std::optional<std::vector<ClientBuild>> Clients(std::string& error) override {
    std::vector<ClientBuild> builds;
    const bool done = db_.Read(
        [&](SqlConnection& connection, SqlError& failure) {
          const SqlResult read = connection.Run(
              "SELECT platform, version, name, sha256 FROM client_releases ORDER BY platform");
          if (!read.ok) return failure.From(read);
          builds.clear();
          for (const SqlRow& row : read.rows) builds.push_back(ToClient(row));
          return true;
        },
        error);
    if (!done) return std::nullopt;
    return builds;
  }

  bool SetManual(const ManualDocument& manual, std::string& error) override {
    return db_.Transact(
        [&](SqlConnection& connection, SqlError& failure) {
          const SqlResult set = connection.Run(
              "INSERT INTO manuals (serial, name, sha256, published) VALUES ($1, $2, $3, $4) "
              "ON CONFLICT (serial) DO UPDATE SET name = excluded.name, sha256 = excluded.sha256, "
              "published = excluded.published",
              {manual.serial, manual.name, manual.sha256, Now()});
          return set.ok || failure.From(set);
        },
        error);
  }

  std::optional<ManualDocument> ManualFor(const std::string& serial, std::string& error) override {
    std::optional<ManualDocument> manual;
    db_.Read(
        [&](SqlConnection& connection, SqlError& failure) {
          // The account's own first, else the default (serial '').
          const SqlResult read = connection.Run(
              "SELECT serial, name, sha256 FROM manuals WHERE serial = $1 OR serial = '' ORDER BY serial DESC",
              {serial});
          if (!read.ok) return failure.From(read);
          manual.reset();
          if (!read.rows.empty())
            manual = ManualDocument{Text(read.rows[0][0]), Text(read.rows[0][1]), Text(read.rows[0][2])};
          return true;
        },
        error);
    return manual;
  }

  std::optional<std::vector<ManualDocument>> Manuals(std::string& error) override {
    std::vector<ManualDocument> manuals;
    const bool done = db_.Read(
        [&](SqlConnection& connection, SqlError& failure) {
          const SqlResult read = connection.Run("SELECT serial, name, sha256 FROM manuals ORDER BY serial");
          if (!read.ok) return failure.From(read);
          manuals.clear();
          for (const SqlRow& row : read.rows) manuals.push_back({Text(row[0]), Text(row[1]), Text(row[2])});
          return true;
        },
        error);
    if (!done) return std::nullopt;
    return manuals;
  }

 private:
  static ClientBuild ToClient(const SqlRow& row) {
    return {Text(row[0]), static_cast<int>(Number(row[1])), Text(row[2]), Text(row[3])};
  }

  Database& db_;
};

}  // namespace

std::unique_ptr<ReleaseRows> MakeReleaseRows(Database& database) {
  return std::make_unique<StoreReleaseRows>(database);
}

}  // namespace kr7314svc
