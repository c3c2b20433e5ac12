#include "registration/RegDialog.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/MessageCatalogue.h"
#include "base/Text.h"
#include "framework/DataExchange.h"
#include "net/HttpSession.h"
#include "net/TransferRetry.h"
#include "service/ServiceProtocol.h"

namespace kr7314 {

using namespace RegDialogIds;

namespace {

constexpr unsigned kEditStyle = ControlStyle::TabStop | ControlStyle::Border;

// Each label comes right before its box, as a reader of the form meets them.
constexpr ControlTemplate kControls[] = {
    {kNameLabel, ControlKind::Static, L"Name", 7, 6, 105, 8, 0},
    {kName, ControlKind::Edit, L"", 7, 18, 105, 14, kEditStyle | ControlStyle::AutoHScroll},
    {kCompanyLabel, ControlKind::Static, L"Company", 7, 34, 105, 8, 0},
    {kCompany, ControlKind::Edit, L"", 7, 45, 105, 14, kEditStyle},
    {kDistributorLabel, ControlKind::Static, L"Distributor", 7, 64, 105, 8, 0},
    {kDistributor, ControlKind::Edit, L"", 7, 76, 105, 14, kEditStyle},
    {kZipLabel, ControlKind::Static, L"P.C.", 7, 108, 17, 8, 0},
    {kZip, ControlKind::Edit, L"", 25, 105, 48, 14, kEditStyle},
    {kAddressLabel, ControlKind::Static, L"Address", 7, 94, 105, 8, 0},
    {kAddress1, ControlKind::Edit, L"", 7, 123, 105, 14, kEditStyle},
    {kAddress2, ControlKind::Edit, L"", 7, 140, 105, 14, kEditStyle},
    {kPhoneLabel, ControlKind::Static, L"Phone", 124, 6, 85, 8, 0},
    {kPhone, ControlKind::Edit, L"", 124, 18, 85, 14, kEditStyle},
    {kFaxLabel, ControlKind::Static, L"Fax", 124, 34, 85, 8, 0},
    {kFax, ControlKind::Edit, L"", 124, 45, 85, 14, kEditStyle},
    {kEmailLabel, ControlKind::Static, L"Email", 124, 64, 85, 8, 0},
    {kEmail, ControlKind::Edit, L"", 124, 76, 85, 14, kEditStyle},
    {IDOK, ControlKind::DefaultPushButton, L"OK", 123, 139, 41, 15, ControlStyle::TabStop},
    {IDCANCEL, ControlKind::PushButton, L"Cancel", 169, 139, 41, 15, ControlStyle::TabStop},
};

constexpr CaptionPair kCaptions[] = {
    {IDOK, 12},
    {IDCANCEL, 13},
    {kNameLabel, 14},
    {kCompanyLabel, 15},
    {kAddressLabel, 17},
    {kPhoneLabel, 18},
    {kFaxLabel, 19},
    {kEmailLabel, 20},
    {kDistributorLabel, 21},
    {kZipLabel, 16},
    {0, 0},
};

// The leading space is part of the answer. Submit compares all five characters, so a reply of
// "Done" has the wrong length.
constexpr char kAcceptedAnswer[] = " Done";

}  // namespace

const DialogTemplate kRegDialogTemplate{
    kRegDialogId, L"User registration", 217, 161, L"MS Shell Dlg", 8, DialogStyle::SysMenu | DialogStyle::ModalFrame,
    kControls};

CRegDialog::CRegDialog(IUiHost& host) : CDialog(host, kRegDialogTemplate) {}

void CRegDialog::DoDataExchange(DataExchange& dx) {
  const struct {
    int id;
    std::wstring& value;
    int maxChars;
  } fields[] = {
      {kName, m_name, 32},         {kCompany, m_company, 32}, {kAddress1, m_address1, 32},
      {kAddress2, m_address2, 32}, {kPhone, m_phone, 20},     {kFax, m_fax, 20},
      {kEmail, m_email, 255},      {kZip, m_zip, 7},          {kDistributor, m_distributor, 32},
  };
  for (const auto& field : fields) {
    DDX_Text(dx, field.id, field.value);
    DDV_MaxChars(dx, field.value, field.maxChars);
  }
}

bool CRegDialog::OnInitDialog() {
  const bool focusDefault = CDialog::OnInitDialog();  // shows the fields and limits the boxes
  SetWindowText(GetMsg(11));
  ApplyCaptions(kCaptions, *this);
  return focusDefault;
}

void CRegDialog::OnOK() {
  if (m_submitting) return;  // a second OK while the first one's request is out
  if (!UpdateData(true)) return;
  // The postal code (m_zip) is not in this list, so it may stay empty. The first empty field ends
  // the check, so the user sees one warning however many are missing.
  for (const std::wstring* required :
       {&m_name, &m_company, &m_address1, &m_address2, &m_phone, &m_fax, &m_email, &m_distributor}) {
    if (required->empty()) {
      ShowMessage(Host(), GetMsg(67), MbIcon::Warning);
      return;  // stays open with what was typed
    }
  }
  // Without a session or a result slot nothing is sent, and the form still closes with IDOK.
  if (m_session && m_result) Submit();
  CDialog::OnOK();
}

void CRegDialog::Submit() {
  CHttpSession& session = *m_session;
  UpdateData(true);
  // The parameters still hold the update request's: they go.
  session.Prepare(protocol::Url(protocol::Endpoint::Register));
  const struct {
    const wchar_t* key;
    const std::wstring& value;
  } fields[] = {
      {L"name", m_name},   {L"company", m_company},   {L"distributor", m_distributor},
      {L"zip", m_zip},     {L"address1", m_address1}, {L"address2", m_address2},
      {L"phone", m_phone}, {L"fax", m_fax},           {L"email", m_email},
  };
  for (const auto& field : fields) {
    // The terminating zero goes out too: every value ends in 00.
    const std::string utf8 = text::ToUtf8(field.value);
    session.AddHexParam(field.key, utf8.c_str(), static_cast<std::int32_t>(utf8.size() + 1));
  }
  if (Host().Texts().LanguageId() != kLangJapanese) session.AddParam(L"lang=en");

  // The transfer runs on a thread of its own while this one goes on handling
  // the windows' events: the form runs on the window's thread, which must
  // never stop answering. The form takes no OK or Cancel meanwhile.
  m_submitting = true;
  for (int id : {IDOK, IDCANCEL})
    if (IControl* button = GetDlgItem(id)) button->EnableWindow(false);
  std::atomic<bool> sent{false};
  TransferResult transfer;
  std::thread sender([&] {
    // Sent again only when no answer began: one that did may have been acted on.
    transfer = PerformWithRetries(session, RetryWhen::NoAnswer, m_retryPause);
    sent.store(true);
  });
  while (!Host().PumpUntil([&] { return sent.load(); }, std::chrono::seconds(1))) {
  }
  sender.join();
  for (int id : {IDOK, IDCANCEL})
    if (IControl* button = GetDlgItem(id)) button->EnableWindow(true);
  m_submitting = false;

  if (!transfer.Completed()) {
    *m_result = kRegTransferFailed;
  } else if (session.m_responseLength != static_cast<std::int32_t>(std::strlen(kAcceptedAnswer))) {
    *m_result = kRegWrongLength;
  } else if (std::memcmp(session.m_response, kAcceptedAnswer, std::strlen(kAcceptedAnswer)) != 0) {
    *m_result = kRegWrongAnswer;
  } else {
    *m_result = kRegAccepted;
  }
}

// Closing the form in mid-transfer would end the dialog while Submit is still waiting inside it,
// so a cancel is dropped, not remembered for later.
void CRegDialog::OnCancel() {
  if (!m_submitting) CDialog::OnCancel();
}

}  // namespace kr7314
