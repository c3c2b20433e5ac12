#include "service/ProxyCredentialsDialog.h"

#include <openssl/crypto.h>

#include "base/Bilingual.h"
#include "base/Text.h"
#include "framework/DataExchange.h"

namespace kr7314 {

using namespace ProxyCredentialsIds;

namespace {

constexpr unsigned kTab = ControlStyle::TabStop;
constexpr unsigned kEditStyle = kTab | ControlStyle::Border | ControlStyle::AutoHScroll;

// Labels on the left, boxes of one width on the right, the buttons in one
// row of one width. The order is the tab order (and the terminal's).
constexpr ControlTemplate kControls[] = {
    {kIntro, ControlKind::Static, L"", 7, 7, 206, 24, 0},
    {kProxyLabel, ControlKind::Static, L"Proxy", 7, 38, 56, 8, 0},
    {kProxy, ControlKind::Edit, L"", 66, 36, 147, 14,
     ControlStyle::Border | ControlStyle::AutoHScroll | ControlStyle::ReadOnly},
    {kUserNameLabel, ControlKind::Static, L"User name", 7, 56, 56, 8, 0},
    {kUserName, ControlKind::Edit, L"", 66, 54, 147, 14, kEditStyle},
    {kPasswordLabel, ControlKind::Static, L"Password", 7, 74, 56, 8, 0},
    {kPassword, ControlKind::PasswordEdit, L"", 66, 72, 147, 14, kEditStyle},
    {IDOK, ControlKind::DefaultPushButton, L"OK", 109, 94, 50, 14, kTab},
    {IDCANCEL, ControlKind::PushButton, L"Cancel", 163, 94, 50, 14, kTab},
};

constexpr Bilingual kTitle{L"Proxy user name and password", L"プロキシのユーザー名とパスワード"};
constexpr Bilingual kTitleOfTry{L"Proxy user name and password (try %d of %d)",
                                L"プロキシのユーザー名とパスワード(%d / %d 回目)"};
constexpr Bilingual kIntroText{
    L"The proxy asks for a user name and password. They are used for this run only and are not stored.",
    L"プロキシがユーザー名とパスワードを求めています。この実行の間だけ使い、保存しません。"};
constexpr Bilingual kProxyText{L"Proxy", L"プロキシ"};
constexpr Bilingual kUserNameText{L"User name", L"ユーザー名"};
constexpr Bilingual kPasswordText{L"Password", L"パスワード"};
constexpr Bilingual kOkText{L"OK", L"OK"};
constexpr Bilingual kCancelText{L"Cancel", L"キャンセル"};

}  // namespace

const DialogTemplate kProxyCredentialsTemplate{kProxyCredentialsDialogId,
                                               L"Proxy user name and password",
                                               220,
                                               115,
                                               L"MS Shell Dlg",
                                               8,
                                               DialogStyle::SysMenu | DialogStyle::ModalFrame,
                                               kControls};

void WipeText(std::wstring& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size() * sizeof(wchar_t));
  text.clear();
}

void WipeText(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

CProxyCredentialsDlg::CProxyCredentialsDlg(IUiHost& host, std::wstring proxy, std::wstring userName, int tryNumber,
                                           int tries)
    : CDialog(host, kProxyCredentialsTemplate),
      m_proxy(std::move(proxy)),
      m_userName(std::move(userName)),
      m_tryNumber(tryNumber),
      m_tries(tries) {}

CProxyCredentialsDlg::~CProxyCredentialsDlg() { WipeText(m_password); }

bool CProxyCredentialsDlg::OnInitDialog() {
  const Catalogue& texts = Host().Texts();
  SetWindowText(m_tryNumber > 1 ? text::Format(In(texts, kTitleOfTry), {m_tryNumber, m_tries})
                                : std::wstring(In(texts, kTitle)));
  const struct {
    int id;
    const Bilingual& text;
  } captions[] = {
      {kIntro, kIntroText}, {kProxyLabel, kProxyText}, {kUserNameLabel, kUserNameText}, {kPasswordLabel, kPasswordText},
      {IDOK, kOkText},      {IDCANCEL, kCancelText}};
  for (const auto& caption : captions)
    if (IControl* control = GetDlgItem(caption.id)) control->SetWindowText(In(texts, caption.text));
  if (IControl* proxy = GetDlgItem(kProxy)) proxy->SetWindowText(m_proxy);
  UpdateData(false);
  if (IControl* user = GetDlgItem(kUserName); user && m_userName.empty()) {
    user->SetFocus();
  } else if (IControl* password = GetDlgItem(kPassword)) {
    password->SetFocus();
  }
  return false;  // the focus is set
}

void CProxyCredentialsDlg::DoDataExchange(DataExchange& dx) {
  DDX_Text(dx, kUserName, m_userName);
  DDV_MaxChars(dx, m_userName, kMaxChars);
  DDX_Text(dx, kPassword, m_password);
  DDV_MaxChars(dx, m_password, kMaxChars);
}

}  // namespace kr7314
