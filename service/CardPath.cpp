#include "service/CardPath.h"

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
  if (path.empty() || path.find(':') != std::string_view::npos) return std::nullopt;

  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const auto end = path.find_first_of("\\/", start);
    const std::string_view name = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    names.emplace_back(name);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  CardPath result;
  result.fileName = std::move(names.back());
  names.pop_back();
  result.folders = std::move(names);
  return result;
}

}  // namespace kr7314
