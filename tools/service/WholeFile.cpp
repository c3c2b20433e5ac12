#include "WholeFile.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "Digest.h"

namespace kr7314svc {
namespace fs = std::filesystem;

std::optional<std::string> ReadWholeFile(const fs::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot open " + file.string();
    return std::nullopt;
  }
  std::ostringstream text;
  // An empty file sets failbit on `text`, not on `in`, so it yields an empty string and no error.
  text << in.rdbuf();
  if (in.bad()) {
    error = "cannot read " + file.string();
    return std::nullopt;
  }
  return std::move(text).str();
}

bool WriteWholeFile(const fs::path& file, std::string_view bytes, std::string& error) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close(), which flushes buffered bytes; a failed open or write also still shows
  // here.
  if (!out) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

bool ReplaceFileAtomically(const fs::path& file, std::string_view bytes, std::string& error) {
  // A name of its own, so that two writers (the service and a confirm
  // command) never write into the same temporary file.
  const auto unique = RandomHex(8);
  if (!unique) {
    error = "no random name for a temporary file";
    return false;
  }
  const fs::path temp = file.string() + "." + *unique + ".tmp";
  std::error_code ec;
  if (!WriteWholeFile(temp, bytes, error)) {
    fs::remove(temp, ec);
    return false;
  }
  // The new file keeps the mode of the one it replaces (config.json is 0600).
  const auto status = fs::status(file, ec);
  if (!ec && fs::exists(status)) fs::permissions(temp, status.permissions(), ec);
  fs::rename(temp, file, ec);
  if (ec) {
    error = "cannot replace " + file.string() + ": " + ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace kr7314svc
