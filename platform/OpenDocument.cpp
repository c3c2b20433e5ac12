/*
 * Tests a path's ending for ".pdf", folding only ASCII A to Z, so the locale plays no part.
 */
#include "platform/OpenDocument.h"

#include <algorithm>

namespace kr7314 {

bool HasPdfExtension(std::wstring_view path) {
  constexpr std::wstring_view kExtension = L".pdf";
  // Keeps the subtraction below from wrapping.
  if (path.size() < kExtension.size()) return false;
  const std::wstring_view end = path.substr(path.size() - kExtension.size());
  return std::equal(end.begin(), end.end(), kExtension.begin(), [](wchar_t c, wchar_t lower) {
    return (c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c) == lower;
  });
}

}  // namespace kr7314
