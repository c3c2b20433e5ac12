/*
 * Turns a FailureDetail into a single line of text in the language of the catalogue. DetailLine
 * flattens the subject and the cause with OneLine, then picks a two-language format by the kind of
 * failure. Kinds that pair a subject with an optional cause go through WithCause, and card paths
 * pass through ShownPath on the way. Nothing here keeps state between calls.
 */
#include "base/FailureLine.h"

#include <algorithm>
#include <filesystem>

#include "base/Bilingual.h"
#include "base/Text.h"

namespace kr7314 {

namespace {

// What failed and why, after a message box.
constexpr Bilingual kTransferFailed{L"Service address: %s (libcurl: %s)", L"サービスのアドレス: %s (libcurl: %s)"};
constexpr Bilingual kTransferFailedNoCause{L"Service address: %s", L"サービスのアドレス: %s"};
// Appended straight to a finished transfer line, so the leading blank in English and the leading
// comma in Japanese are part of the text.
constexpr Bilingual kThroughProxy{L" through proxy %s", L"、プロキシ %s 経由"};
constexpr Bilingual kServiceAnswer{L"Service answer from %s: %s", L"%s からのサービスの応答: %s"};
constexpr Bilingual kCardFile{L"Card file %s: %s", L"カードのファイル %s: %s"};
constexpr Bilingual kFile{L"File %s: %s", L"ファイル %s: %s"};
constexpr Bilingual kCardFolder{L"Card folder %s: %s", L"カードのフォルダー %s: %s"};
constexpr Bilingual kInternalFault{L"Fault in kr7314: %s", L"kr7314 の内部の不具合: %s"};
// Takes the path only: the text itself states the cause, so detail.cause is not shown for this
// kind.
constexpr Bilingual kWriteProtected{
    L"Card file %s: the card is write-protected: slide its lock switch to unlock it",
    L"カードのファイル %s: カードは書き込み禁止です。ロックスイッチをずらして解除してください"};
constexpr Bilingual kKeyStore{L"Password key store %s: %s", L"パスワードの鍵の保管場所 %s: %s"};
constexpr Bilingual kSystemKeyStore{L"The user's password key store: %s", L"ユーザーのパスワードの鍵の保管場所: %s"};
constexpr Bilingual kNeedsSpace{L"The card needs %s MiB more free space", L"カードの空き容量があと %s MiB 必要です"};

// The parts come from the service and the system: a line break among them
// would split the one line.
std::wstring OneLine(std::wstring_view text) {
  std::wstring line(text);
  // Each CR and each LF becomes a blank of its own: "a\r\nb" keeps two blanks between a and b,
  // while "timed out\r\n" ends as "timed out" once the trailing blanks are dropped.
  std::replace_if(line.begin(), line.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }, L' ');
  while (!line.empty() && line.back() == L' ') line.pop_back();
  return line;
}

// "<what> <subject>: <cause>", the cause left out when there is none.
std::wstring WithCause(const Bilingual& format, const Catalogue& texts, const std::wstring& subject,
                       const std::wstring& cause) {
  if (!cause.empty()) return text::Format(In(texts, format), {std::wstring_view(subject), std::wstring_view(cause)});
  // With an empty cause "File %s: %s" yields "File a.txt: "; cutting the last two characters
  // leaves "File a.txt". A format that ends differently keeps its whole text.
  std::wstring line = text::Format(In(texts, format), {std::wstring_view(subject), L""});
  if (line.size() >= 2 && line.ends_with(L": ")) line.resize(line.size() - 2);
  return line;
}

}  // namespace

std::wstring ShownPath(std::wstring_view cardPath) {
  std::wstring shown(cardPath);
  // The native separator is a char on some systems and a wchar_t on Windows; std::replace needs
  // the old and the new value in one type.
  constexpr auto separator = static_cast<wchar_t>(std::filesystem::path::preferred_separator);
  // On Windows this replaces '\' by itself; elsewhere "LOG\a.csv" becomes "LOG/a.csv".
  std::replace(shown.begin(), shown.end(), L'\\', separator);
  return shown;
}

std::wstring DetailLine(const FailureDetail& detail, const Catalogue& texts) {
  const std::wstring subject = OneLine(detail.subject);
  const std::wstring cause = OneLine(detail.cause);
  switch (detail.kind) {
    case FailureKind::None:
      return {};
    case FailureKind::Transfer: {
      // The cause stands in parentheses here, which the trimming in WithCause would not remove, so
      // a missing cause needs a format of its own.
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
    case FailureKind::File:
      return WithCause(kFile, texts, subject, cause);
    case FailureKind::Internal:
      return text::Format(In(texts, kInternalFault), {std::wstring_view(cause)});
    case FailureKind::CardWriteProtected: {
      const std::wstring path = ShownPath(subject);
      return text::Format(In(texts, kWriteProtected), {std::wstring_view(path)});
    }
    case FailureKind::CardSpace:
      // For this kind the subject is the number of missing MiB as text, not a name.
      return text::Format(In(texts, kNeedsSpace), {std::wstring_view(subject)});
    case FailureKind::KeyStore:
      // Without a subject there is no location to name, so the text for the user's own store is
      // used.
      if (subject.empty()) return text::Format(In(texts, kSystemKeyStore), {std::wstring_view(cause)});
      return WithCause(kKeyStore, texts, subject, cause);
  }
  // Reached for a kind without a case above: the line is empty, as for None.
  return {};
}

}  // namespace kr7314
