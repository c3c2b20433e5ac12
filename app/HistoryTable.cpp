#include "app/HistoryTable.h"

#include <algorithm>
#include <array>

#include "base/Bilingual.h"
#include "base/Text.h"
#include "framework/console/ConsoleHost.h"
#include "framework/console/LiveLine.h"

namespace kr7314 {

namespace {

constexpr std::size_t kColumns = 7;
constexpr std::array<Bilingual, kColumns> kHeadings = {{
    {L"Time (UTC)", L"日時 (UTC)"},
    {L"Outcome", L"結果"},
    {L"Files", L"ファイル"},
    {L"Bytes", L"サイズ"},
    {L"Logs", L"ログ"},
    {L"Serial", L"シリアル番号"},
    {L"Card", L"カード"},
}};
// Counts line up on their right.
constexpr std::array<bool, kColumns> kRightAligned = {false, false, true, true, true, false, false};

constexpr Bilingual kNoRuns{L"No run is recorded in %s yet.", L"%s にはまだ実行の記録がありません。"};
constexpr Bilingual kNoHistoryFolder{L"This system names no folder for the run history.",
                                     L"このシステムには実行履歴のフォルダーがありません。"};

// A value read from the history file, which anyone who can write it may have
// filled (a card's serial number comes from the card): shown TerminalSafe,
// and the tab and line feed that it keeps for our own layout shown too, since
// in a cell they would break the table.
std::wstring Cell(const std::string& value) {
  std::wstring cell;
  for (const wchar_t c : text::FromUtf8(value)) {
    if (c == L'\t')
      cell += L"\\x09";
    else if (c == L'\n')
      cell += L"\\x0a";
    else
      cell.push_back(c);
  }
  return TerminalSafe(cell);
}

// "2026-12-17T14:05:09Z" as "2026-12-17 14:05:09".
std::wstring ShownTime(const std::string& time) {
  std::string shown = time;
  if (shown.size() == 20 && shown[10] == 'T' && shown.back() == 'Z') {
    shown[10] = ' ';
    shown.pop_back();
  }
  return Cell(shown);
}

std::wstring Padded(const std::wstring& cell, int width, bool right) {
  const std::wstring fill(static_cast<std::size_t>(std::max(0, width - DisplayWidth(cell))), L' ');
  return right ? fill + cell : cell + fill;
}

}  // namespace

std::wstring RunHistoryTable(const std::vector<RunRecord>& records, const Catalogue& texts) {
  std::vector<std::array<std::wstring, kColumns>> rows;
  std::array<std::wstring, kColumns> heading;
  for (std::size_t c = 0; c < kColumns; ++c) heading[c] = In(texts, kHeadings[c]);
  rows.push_back(heading);
  for (const RunRecord& r : records) {
    rows.push_back({ShownTime(r.time), Cell(r.outcome), std::to_wstring(r.files), FormatBytes(r.bytes),
                    std::to_wstring(r.logs), Cell(r.serial), Cell(r.card)});
  }
  std::array<int, kColumns> widths{};
  for (const auto& row : rows)
    for (std::size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  std::wstring table;
  for (const auto& row : rows) {
    std::wstring line;
    for (std::size_t c = 0; c < kColumns; ++c) {
      if (c > 0) line += L"  ";
      // The last column is not filled out: no blanks at the line's end.
      line += c + 1 == kColumns ? row[c] : Padded(row[c], widths[c], kRightAligned[c]);
    }
    table += line + L"\n";
  }
  return table;
}

std::wstring RunHistoryText(const std::optional<std::filesystem::path>& historyFile, std::size_t count,
                            const Catalogue& texts) {
  if (!historyFile) return std::wstring(In(texts, kNoHistoryFolder)) + L"\n";
  const std::vector<RunRecord> records = ReadRunHistory(*historyFile, count);
  if (records.empty()) {
    const std::wstring file = Cell(text::PathToUtf8(*historyFile));
    return text::Format(In(texts, kNoRuns), {std::wstring_view(file)}) + L"\n";
  }
  return RunHistoryTable(records, texts);
}

}  // namespace kr7314
