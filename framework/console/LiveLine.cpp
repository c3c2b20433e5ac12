#include "framework/console/LiveLine.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "base/RunFigures.h"
#include "base/Text.h"

namespace kr7314 {

namespace {

using text::CodePoint;

std::vector<CodePoint> Split(std::wstring_view text) {
  std::vector<CodePoint> points;
  for (std::size_t i = 0; i < text.size();) {
    points.push_back(text::CodePointAt(text, i));
    i += points.back().units;
  }
  return points;
}

int Width(char32_t c) {
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F)) return 0;
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
                    (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
                    (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                    (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

constexpr wchar_t kEllipsis[] = L"\u2026";

}  // namespace

int DisplayWidth(std::wstring_view text) {
  int columns = 0;
  for (const CodePoint& p : Split(text)) columns += Width(p.value);
  return columns;
}

std::wstring CutFromLeft(std::wstring_view text, int columns) {
  if (DisplayWidth(text) <= columns) return std::wstring(text);
  if (columns <= 0) return {};
  const std::vector<CodePoint> points = Split(text);
  // Characters are kept from the end, with the ellipsis's column already spent: abcdef in 4
  // columns keeps three letters, giving the ellipsis and def.
  int used = 1;  // the ellipsis
  std::size_t start = text.size();
  for (std::size_t k = points.size(); k-- > 0;) {
    const int w = Width(points[k].value);
    if (used + w > columns) break;
    used += w;
    start -= points[k].units;
  }
  return kEllipsis + std::wstring(text.substr(start));
}

std::wstring CutFromRight(std::wstring_view text, int columns) {
  std::wstring kept;
  int used = 0;
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint p = text::CodePointAt(text, i);
    const int w = Width(p.value);
    // A wide character that would cross the limit is dropped whole, so the result can end one
    // column short of it.
    if (used + w > columns) break;
    used += w;
    kept.append(text.substr(i, p.units));
    i += p.units;
  }
  return kept;
}

std::wstring ComposeLiveLine(const LiveTransfer& t, int columns, const Catalogue& texts) {
  if (t.textOnly) return CutFromRight(t.name, columns);
  const bool whole = t.runSize > 0 && t.downloadNumber > 0;
  std::wstring prefix;
  if (t.fileNumber > 0) {
    prefix = L"[" + std::to_wstring(t.fileNumber) + L"/" + std::to_wstring(t.fileCount);
    if (t.downloadNumber > 0 && !whole)
      prefix += L" \u00B7 " + text::Format(In(texts, kDownloadOf), {t.downloadNumber, t.downloadCount});
    prefix += L"] ";
  }
  std::wstring suffix;
  if (whole) {
    // The figures of all the run's downloads: what the file adds is seen in them.
    suffix = L"  " + text::Format(In(texts, kDownloadOf), {t.downloadNumber, t.downloadCount}) + L" \u00B7 " +
             TransferFiguresText(t.runReceived, t.runSize, t.bytesPerSecond, texts);
  } else {
    suffix = L"  " + FormatBytes(t.received);
    if (t.size > 0) suffix += L" / " + FormatBytes(t.size);
    const std::int64_t rate = t.bytesPerSecond > 0 ? std::llround(t.bytesPerSecond) : 0;
    suffix += L"  " + FormatBytes(rate) + L"/s";
    std::wstring left = L"--:--";
    if (t.size > 0 && t.received >= t.size)
      left = FormatDuration(0);
    else if (t.size > 0 && rate > 0)
      left = FormatDuration((t.size - t.received + rate - 1) / rate);
    suffix += L"  " + text::Format(In(texts, kTimeLeft), {std::wstring_view(left)});
  }

  const int room = columns - DisplayWidth(prefix) - DisplayWidth(suffix);
  // A name cut to a stub tells nothing: then the line itself is cut.
  if (room >= std::min(8, DisplayWidth(t.name))) return prefix + CutFromLeft(t.name, room) + suffix;
  return CutFromRight(prefix + CutFromLeft(t.name, 4) + suffix, columns);
}

}  // namespace kr7314
