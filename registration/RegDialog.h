#pragma once
// The registration form: the user's contact details, sent on OK to the
// service over the caller's session (whose cookies name the account), with
// the outcome written to the caller's result slot.
#include <cstdint>
#include <string>

#include "framework/Dialog.h"
#include "net/TransferRetry.h"

namespace kr7314 {

class CHttpSession;

inline constexpr int kRegDialogId = 129;
extern const DialogTemplate kRegDialogTemplate;

namespace RegDialogIds {
inline constexpr int kName = 1004;
inline constexpr int kCompany = 1005;
inline constexpr int kAddress1 = 1006;
inline constexpr int kAddress2 = 1007;
inline constexpr int kPhone = 1008;
inline constexpr int kFax = 1009;
inline constexpr int kEmail = 1010;
inline constexpr int kZip = 1011;
inline constexpr int kDistributor = 1013;
inline constexpr int kNameLabel = 1033;
inline constexpr int kCompanyLabel = 1034;
inline constexpr int kAddressLabel = 1035;
inline constexpr int kPhoneLabel = 1036;
inline constexpr int kFaxLabel = 1037;
inline constexpr int kEmailLabel = 1038;
inline constexpr int kDistributorLabel = 1039;
inline constexpr int kZipLabel = -1;  // the label without an id
}  // namespace RegDialogIds

// Result codes of the submission.
inline constexpr std::int32_t kRegAccepted = 0;
inline constexpr std::int32_t kRegTransferFailed = -1;
inline constexpr std::int32_t kRegWrongLength = -2;
inline constexpr std::int32_t kRegWrongAnswer = -3;

class CRegDialog : public CDialog {
 public:
  explicit CRegDialog(IUiHost& host);

  bool OnInitDialog() override;
  void DoDataExchange(DataExchange& dx) override;
  // Refuses an empty required field with message 67 and stays open; else
  // submits (when a session and a slot are set) and ends with IDOK.
  // The submission's transfer runs off the form's thread, which keeps
  // handling events meanwhile; OK and Cancel wait for it.
  void OnOK() override;
  void OnCancel() override;

  std::wstring m_name;
  std::wstring m_company;
  std::wstring m_address1;
  std::wstring m_address2;
  std::wstring m_phone;
  std::wstring m_fax;
  std::wstring m_email;
  CHttpSession* m_session = nullptr;  // the caller's, not owned
  // Waits before the submission is sent again when no answer came; none: one try.
  RetryPauser m_retryPause;
  std::int32_t* m_result = nullptr;  // the caller's, not owned
  std::wstring m_zip;
  std::wstring m_distributor;

 private:
  void Submit();
  bool m_submitting = false;
};

}  // namespace kr7314
