/*
 * Words the outcome of a check as lines of text and formats byte counts for people. CheckReport
 * walks the planned files once, writing a line for each while adding up the sizes, then chooses
 * the closing line by how many there were. A required registration replaces the whole report.
 */
#include "app/CheckReport.h"

#include <cstdio>
#include <filesystem>

#include "base/Bilingual.h"
#include "base/Text.h"

namespace kr7314 {

namespace {

constexpr Bilingual kFiles{L"%d files, %s would be downloaded", L"%d 個のファイル、%s がダウンロードされます"};
constexpr Bilingual kOneFile{L"1 file, %s would be downloaded", L"1 個のファイル、%s がダウンロードされます"};
constexpr Bilingual kUpToDate{L"The card is up to date", L"カードは最新の状態です"};
constexpr Bilingual kNewClient{L"A newer client is available", L"新しいクライアントがあります"};
constexpr Bilingual kRegistration{L"The service asks for the account's registration before an update",
                                  L"更新の前にアカウントの登録が必要です"};
constexpr Bilingual kBytes{L"bytes", L"バイト"};

// The list's backslashes as this system writes folders.
std::wstring Shown(std::wstring path) {
  // Where the preferred separator is a backslash already, the path stays as it is.
  if (std::filesystem::path::preferred_separator != L'\\')
    for (auto& c : path)
      if (c == L'\\') c = static_cast<wchar_t>(std::filesystem::path::preferred_separator);
  return path;
}

}  // namespace

std::wstring HumanSize(std::int64_t bytes) {
  if (bytes < 1024) return std::to_wstring(bytes) + L" bytes";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // 1572864 bytes start as 1536.0 KiB and leave the loop as 1.5 MiB. The bound on unit keeps sizes
  // past 1024 TiB in TiB instead of running off kUnits.
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f %s", value, kUnits[unit]);
  return text::FromUtf8(buffer);
}

std::wstring CheckReport(const Catalogue& texts, const UpdateResult& result) {
  if (result.outcome != RunOutcome::Checked) return {};
  std::wstring out;
  if (result.next == NextAction::Register) return std::wstring(In(texts, kRegistration)) + L"\n";
  const bool newClient = result.next == NextAction::UpdateClient;
  std::int64_t total = 0;
  for (const auto& file : result.planned) {
    total += file.size;
    out += L"  " + Shown(file.path) + L"  " + HumanSize(file.size);
    // Below 1024 HumanSize has already given the exact count, so it isn't repeated.
    if (file.size >= 1024) out += L" (" + std::to_wstring(file.size) + L" " + In(texts, kBytes) + L")";
    out += L"\n";
  }
  const std::wstring size = HumanSize(total);
  if (result.planned.size() == 1)
    out += text::Format(In(texts, kOneFile), {std::wstring_view(size)});
  else if (!result.planned.empty())
    out += text::Format(In(texts, kFiles), {static_cast<int>(result.planned.size()), std::wstring_view(size)});
  else if (!newClient)
    out += In(texts, kUpToDate);
  // Empty here only when no file is planned but a newer client is on offer; the test avoids a
  // blank first line.
  if (!out.empty()) out += L"\n";
  if (newClient) out += std::wstring(In(texts, kNewClient)) + L"\n";
  return out;
}

}  // namespace kr7314
