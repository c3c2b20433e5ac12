#include "framework/console/RunLines.h"

#include <algorithm>
#include <filesystem>

#include "base/Text.h"
#include "framework/console/ConsoleTexts.h"

namespace kr7314 {

namespace {

// The parts come from the service and the system: a line break among them
// would split the one line.
std::wstring OneLine(std::wstring_view text) {
  std::wstring line(text);
  std::replace_if(line.begin(), line.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }, L' ');
  while (!line.empty() && line.back() == L' ') line.pop_back();
  return line;
}

// "<what> <subject>: <cause>", the cause left out when there is none.
std::wstring WithCause(const Bilingual& format, const Catalogue& texts, const std::wstring& subject,
                       const std::wstring& cause) {
  if (!cause.empty()) return text::Format(In(texts, format), {std::wstring_view(subject), std::wstring_view(cause)});
  std::wstring line = text::Format(In(texts, format), {std::wstring_view(subject), L""});
  if (line.size() >= 2 && line.ends_with(L": ")) line.resize(line.size() - 2);
  return line;
}

}  // namespace

std::wstring ShownPath(std::wstring_view cardPath) {
  std::wstring shown(cardPath);
  constexpr auto separator = static_cast<wchar_t>(std::filesystem::path::preferred_separator);
  std::replace(shown.begin(), shown.end(), L'\\', separator);
  return shown;
}

std::wstring DetailLine(const FailureDetail& detail, const Catalogue& texts) {
  using namespace console_text;
  const std::wstring subject = OneLine(detail.subject);
  const std::wstring cause = OneLine(detail.cause);
  switch (detail.kind) {
    case FailureKind::None:
      return {};
    case FailureKind::Transfer: {
      std::wstring line = cause.empty() ? text::Format(In(texts, kTransferFailedNoCause), {std::wstring_view(subject)})
                                        : text::Format(In(texts, kTransferFailed), {std::wstring_view(subject), std::wstring_view(cause)});
      if (const std::wstring proxy = OneLine(detail.proxy); !proxy.empty())
        line += text::Format(In(texts, kThroughProxy), {std::wstring_view(proxy)});
      return line;
    }
    case FailureKind::ServiceAnswer:
      return WithCause(kServiceAnswer, texts, subject, cause);
    case FailureKind::CardFile:
      return WithCause(kCardFile, texts, ShownPath(subject), cause);
    case FailureKind::CardFolder:
      return WithCause(kCardFolder, texts, ShownPath(subject), cause);
    case FailureKind::Internal:
      return text::Format(In(texts, kInternalFault), {std::wstring_view(cause)});
  }
  return {};
}

std::wstring LogsUploadedLine(std::int32_t count, const Catalogue& texts) {
  if (count <= 0) return {};
  if (count == 1) return In(texts, console_text::kLogUploaded);
  return text::Format(In(texts, console_text::kLogsUploaded), {static_cast<int>(count)});
}

}  // namespace kr7314
