#pragma once
// The question a run puts when its proxy still wants a user name and
// password: the proxy named, the user name offered again after a refusal,
// the password hidden. What the user gives is for the run's requests only.
#include <string>

#include "framework/Dialog.h"

namespace kr7314 {

inline constexpr int kProxyCredentialsDialogId = 140;

namespace ProxyCredentialsIds {
inline constexpr int kIntro = 1201;
inline constexpr int kProxyLabel = 1202;
inline constexpr int kProxy = 1203;
inline constexpr int kUserNameLabel = 1204;
inline constexpr int kUserName = 1205;
inline constexpr int kPasswordLabel = 1206;
inline constexpr int kPassword = 1207;
}  // namespace ProxyCredentialsIds

extern const DialogTemplate kProxyCredentialsTemplate;

class CProxyCredentialsDlg : public CDialog {
 public:
  // `tryNumber` of `tries`: after the first the title says which it is.
  CProxyCredentialsDlg(IUiHost& host, std::wstring proxy, std::wstring userName, int tryNumber, int tries);
  // The password goes from memory with the dialog.
  ~CProxyCredentialsDlg() override;

  bool OnInitDialog() override;
  void DoDataExchange(DataExchange& dx) override;

  const std::wstring& UserName() const { return m_userName; }
  const std::wstring& Password() const { return m_password; }

  static constexpr int kMaxChars = 256;

 private:
  std::wstring m_proxy;
  std::wstring m_userName;
  std::wstring m_password;
  int m_tryNumber;
  int m_tries;
};

// Overwrites the characters of `text` before it is cleared, so that a
// password leaves no copy in memory that outlives its use.
void WipeText(std::wstring& text);
void WipeText(std::string& text);

}  // namespace kr7314
