/*
 * Turns a FailureDetail into the text a user reads: what failed, what to do next, and both under a
 * message box's own text. The kind picks a two-language format, and In takes the wording for the
 * catalogue passed in. Subject, cause and proxy go through OneLine before they are put into a
 * format. FailureBoxText builds on FailureExplanation, which joins DetailLine and NextStepLine; an
 * empty string from one of them means there is nothing to say, and the caller then leaves out the
 * separator too. No state is kept between calls.
 */
#include "base/FailureLine.h"

#include <algorithm>
#include <filesystem>

#include "base/Bilingual.h"
#include "base/Text.h"

namespace kr7314 {

namespace {

// What failed and why, after a message box.
// The cause is libcurl's verdict; in Japanese it is said in words, or as libcurl's error number.
constexpr Bilingual kTransferFailed{L"Service address: %s (libcurl: %s)", L"サービスのアドレス: %s (%s)"};
// A format of its own, because WithCause can only cut a trailing ": " and an empty cause here
// would leave empty brackets behind.
constexpr Bilingual kTransferFailedNoCause{L"Service address: %s", L"サービスのアドレス: %s"};
// Appended to a finished transfer line, so each language brings its own leading blank or comma.
constexpr Bilingual kThroughProxy{L" through proxy %s", L"、プロキシ %s 経由"};
// Formats handed to WithCause take the subject first and the cause second in both languages, and
// end in ": %s", which is what lets it cut an empty cause off.
constexpr Bilingual kServiceAnswer{L"Service answer from %s: %s", L"%s からのサービスの応答: %s"};
constexpr Bilingual kCardFile{L"Card file %s: %s", L"カードのファイル %s: %s"};
constexpr Bilingual kFile{L"File %s: %s", L"ファイル %s: %s"};
constexpr Bilingual kCardFolder{L"Card folder %s: %s", L"カードのフォルダー %s: %s"};
constexpr Bilingual kInternalFault{L"Fault in kr7314: %s", L"kr7314 の内部の不具合: %s"};
// Names its cause in its own words, so it takes the path alone and detail.cause is not shown.
constexpr Bilingual kWriteProtected{
    L"Card file %s: the card is write-protected: slide its lock switch to unlock it",
    L"カードのファイル %s: カードは書き込み禁止です。ロックスイッチをずらして解除してください"};
constexpr Bilingual kKeyStore{L"Password key store %s: %s", L"パスワードの鍵の保管場所 %s: %s"};
constexpr Bilingual kSystemKeyStore{L"The user's password key store: %s", L"ユーザーのパスワードの鍵の保管場所: %s"};
constexpr Bilingual kNeedsSpace{L"The card needs %s MiB more free space", L"カードの空き容量があと %s MiB 必要です"};
constexpr Bilingual kProxyPassword{L"The proxy %s asks for a user name and password",
                                   L"プロキシ %s がユーザー名とパスワードを求めています"};

// What to do next, under the cause.
constexpr Bilingual kCheckNetwork{L"Check the network connection; the service at %s did not answer",
                                  L"ネットワークの接続を確認してください。%s のサービスが応答しませんでした"};
constexpr Bilingual kServiceStalled{
    L"The service at %s took the connection and then stopped answering; run the update again later",
    L"%s のサービスは接続を受け付けた後、応答しなくなりました。しばらくしてからもう一度アップデートを実行してください"};
constexpr Bilingual kGiveProxyPassword{
    L"Put the proxy's user name and password into the proxy setting, then run the update again",
    L"プロキシの設定にユーザー名とパスワードを入れてから、もう一度アップデートを実行してください"};
constexpr Bilingual kFreeSpace{
    L"Free space on the card or use a larger card, then run the update again",
    L"カードの空き容量を増やすか、より大きなカードを使ってから、もう一度アップデートを実行してください"};
constexpr Bilingual kCheckCard{
    L"Check that the card is in place and can be written, then run the update again",
    L"カードが正しく挿入され、書き込めることを確認してから、もう一度アップデートを実行してください"};
constexpr Bilingual kUnlockCard{L"Unlock the card, then run the update again",
                                L"カードのロックを解除してから、もう一度アップデートを実行してください"};
constexpr Bilingual kTryLater{
    L"Run the update again later; if the same message comes again, tell your distributor",
    L"しばらくしてからもう一度アップデートを実行してください。同じメッセージが出る場合は販売店にお知らせください"};
constexpr Bilingual kChooseOtherFile{L"Choose another folder or file name and save again",
                                     L"別のフォルダーかファイル名を選んで、もう一度保存してください"};
constexpr Bilingual kRunAgain{
    L"Run the update again; if the same message comes again, tell your distributor",
    L"もう一度アップデートを実行してください。同じメッセージが出る場合は販売店にお知らせください"};

// The next step a failure of `kind` suggests when the run named none.
NextStep DefaultNextStep(FailureKind kind) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when a kind is added. ServiceStalled is never chosen here: a kind cannot tell a stalled
  // service from one that did not answer, so the run has to name that step in detail.next.
  switch (kind) {
    case FailureKind::None:
      return NextStep::Default;
    case FailureKind::Transfer:
      return NextStep::CheckNetwork;
    case FailureKind::ServiceAnswer:
      return NextStep::TryLater;
    case FailureKind::CardFile:
    case FailureKind::CardFolder:
      return NextStep::CheckCard;
    case FailureKind::CardWriteProtected:
      return NextStep::UnlockCard;
    case FailureKind::CardSpace:
      return NextStep::FreeSpace;
    case FailureKind::File:
      return NextStep::ChooseOtherFile;
    case FailureKind::ProxyPassword:
      return NextStep::ProxyPassword;
    case FailureKind::Internal:
    case FailureKind::KeyStore:
      return NextStep::RunAgain;
  }
  return NextStep::RunAgain;
}

// The parts come from the service and the system: a line break among them
// would split the one line.
std::wstring OneLine(std::wstring_view text) {
  std::wstring line(text);
  // Each break character becomes one blank, so "a\r\nb\r\n" gives "a", two blanks and "b"; the
  // blanks left at the end are cut below.
  std::replace_if(
      line.begin(), line.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }, L' ');
  while (!line.empty() && line.back() == L' ') line.pop_back();
  return line;
}

// "<what> <subject>: <cause>", the cause left out when there is none.
std::wstring WithCause(const Bilingual& format, const Catalogue& texts, const std::wstring& subject,
                       const std::wstring& cause) {
  if (!cause.empty()) return text::Format(In(texts, format), {std::wstring_view(subject), std::wstring_view(cause)});
  // With no cause, "File %s: %s" and the subject "a.bin" give "File a.bin: ", and the cut below
  // leaves "File a.bin".
  std::wstring line = text::Format(In(texts, format), {std::wstring_view(subject), L""});
  if (line.size() >= 2 && line.ends_with(L": ")) line.resize(line.size() - 2);
  return line;
}

}  // namespace

std::wstring ShownPath(std::wstring_view cardPath) {
  std::wstring shown(cardPath);
  // The separator is a char on POSIX systems and a wchar_t on Windows, hence the cast. "SUB\A.BIN"
  // becomes "SUB/A.BIN" on the former and stays as it is on the latter.
  constexpr auto separator = static_cast<wchar_t>(std::filesystem::path::preferred_separator);
  std::replace(shown.begin(), shown.end(), L'\\', separator);
  return shown;
}

std::wstring DetailLine(const FailureDetail& detail, const Catalogue& texts) {
  const std::wstring subject = OneLine(detail.subject);
  const std::wstring cause = OneLine(detail.cause.In(texts));
  // What the subject holds depends on the kind: an address, a path or an amount of space. Only
  // card paths go through ShownPath; the path of a File is shown as it came.
  switch (detail.kind) {
    case FailureKind::None:
      return {};
    case FailureKind::Transfer: {
      std::wstring line = cause.empty() ? text::Format(In(texts, kTransferFailedNoCause), {std::wstring_view(subject)})
                                        : text::Format(In(texts, kTransferFailed),
                                                       {std::wstring_view(subject), std::wstring_view(cause)});
      // The proxy is named whether or not there is a cause, since the transfer may have failed
      // there rather than at the service.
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
      // The subject is the missing space in MiB, already written as text: "12" gives "The card
      // needs 12 MiB more free space".
      return text::Format(In(texts, kNeedsSpace), {std::wstring_view(subject)});
    case FailureKind::KeyStore:
      // A key store without a subject is the user's own, which has no path to show.
      if (subject.empty()) return text::Format(In(texts, kSystemKeyStore), {std::wstring_view(cause)});
      return WithCause(kKeyStore, texts, subject, cause);
    case FailureKind::ProxyPassword: {
      // This kind takes its name from detail.proxy; the subject is not shown.
      const std::wstring proxy = OneLine(detail.proxy);
      return text::Format(In(texts, kProxyPassword), {std::wstring_view(proxy)});
    }
  }
  return {};
}

std::wstring NextStepLine(const FailureDetail& detail, const Catalogue& texts) {
  if (detail.kind == FailureKind::None) return {};
  const std::wstring address = OneLine(detail.subject);
  // A step the run named wins over the one its kind suggests: a Transfer failure with
  // ServiceStalled set gives that text instead of CheckNetwork.
  const NextStep next = detail.next == NextStep::Default ? DefaultNextStep(detail.kind) : detail.next;
  switch (next) {
    case NextStep::Default:
      return {};
    case NextStep::CheckNetwork:
      // This step and ServiceStalled put the subject into their sentence as the service's address,
      // so they suit only a detail whose subject is one.
      return text::Format(In(texts, kCheckNetwork), {std::wstring_view(address)});
    case NextStep::ServiceStalled:
      return text::Format(In(texts, kServiceStalled), {std::wstring_view(address)});
    case NextStep::ProxyPassword:
      return In(texts, kGiveProxyPassword);
    case NextStep::FreeSpace:
      return In(texts, kFreeSpace);
    case NextStep::CheckCard:
      return In(texts, kCheckCard);
    case NextStep::UnlockCard:
      return In(texts, kUnlockCard);
    case NextStep::TryLater:
      return In(texts, kTryLater);
    case NextStep::ChooseOtherFile:
      return In(texts, kChooseOtherFile);
    case NextStep::RunAgain:
      return In(texts, kRunAgain);
  }
  return {};
}

std::wstring FailureExplanation(const FailureDetail& detail, const Catalogue& texts) {
  std::wstring explanation = DetailLine(detail, texts);
  if (const std::wstring next = NextStepLine(detail, texts); !next.empty()) {
    // The break goes only between two lines, so that a next step standing alone does not start
    // with an empty line.
    if (!explanation.empty()) explanation += L'\n';
    explanation += next;
  }
  return explanation;
}

std::wstring FailureBoxText(std::wstring_view text, const FailureDetail& detail, const Catalogue& texts) {
  std::wstring box(text);
  // Two breaks make the blank line under the box's own text; a detail of kind None leaves that
  // text unchanged.
  if (const std::wstring explanation = FailureExplanation(detail, texts); !explanation.empty())
    box += L"\n\n" + explanation;
  return box;
}

}  // namespace kr7314
