/*
 * Splits a raw path field from the service into folder names and a file name, and joins them again
 * with '/'. ParseCardPath gives a result only for a path that CheckCardPath accepts.
 */
#include "service/CardPath.h"

#include "base/CardNames.h"

namespace kr7314 {

std::string CardPath::Joined() const {
  std::string out;
  for (const auto& f : folders) {
    out += f;
    out += '/';
  }
  return out + fileName;
}

std::string_view PathFieldText(std::string_view field) {
  const auto zero = field.find('\0');
  return zero == std::string_view::npos ? field : field.substr(0, zero);
}

std::optional<CardPath> ParseCardPath(std::string_view field) {
  const auto zero = field.find('\0');
  if (zero == std::string_view::npos) return std::nullopt;
  const std::string_view path = field.substr(0, zero);
  if (CheckCardPath(path) != CardPathRefusal::None) return std::nullopt;
  CardPath result;
  for (const std::string_view name : SplitCardPath(path)) result.folders.emplace_back(name);
  // An empty path was refused above, so there is a last name to take. "a\b\c.bin" gives the
  // folders a and b and the file c.bin.
  result.fileName = std::move(result.folders.back());
  result.folders.pop_back();
  return result;
}

}  // namespace kr7314
