/*
 * Runs the dialog that edits one WiFiSettings in memory and writes it to the card on Save. Opening
 * loads the record, and Refresh shows the half of it that belongs to the current mode, since both
 * modes share one name box, one password box and one set of security buttons. A click first reads
 * the radio buttons into the index members, then changes m_settings, then refreshes the controls
 * from it. Typed texts reach m_settings only when the mode is switched or on Save, so both paths
 * check and convert them.
 */
#include "devicewifi/WiFiSettingsDlg.h"

#include "base/MessageCatalogue.h"
#include "framework/DataExchange.h"

namespace kr7314 {

using namespace WiFiDlgIds;

namespace {

constexpr unsigned kTab = ControlStyle::TabStop;
constexpr unsigned kGroup = ControlStyle::Group;
constexpr unsigned kEditStyle = kTab | ControlStyle::Border | ControlStyle::AutoHScroll;

// Members of a group box sit 7 units in from its sides and 12 below its top
// (clear of the frame and the caption); the buttons share one row and one
// width. The order is the tab order.
constexpr ControlTemplate kControls[] = {
    {kSave, ControlKind::DefaultPushButton, L"Save", 94, 189, 70, 14, kTab},
    {kCancel, ControlKind::PushButton, L"Cancel", 168, 189, 70, 14, kTab},
    {kModeGroup, ControlKind::GroupBox, L"Operation mode", 7, 7, 113, 41, 0},
    {kStandalone, ControlKind::Radio, L"Standalone", 14, 19, 99, 10, kTab | kGroup},
    {kClient, ControlKind::Radio, L"Client", 14, 32, 99, 10, 0},
    {kMacLabel, ControlKind::Static, L"MAC Address", 7, 54, 113, 8, 0},
    {kMac, ControlKind::Edit, L"", 7, 64, 113, 14, kEditStyle | ControlStyle::ReadOnly},
    {kSecurityGroup, ControlKind::GroupBox, L"Security", 129, 7, 109, 54, 0},
    {kOpen, ControlKind::Radio, L"Open", 136, 19, 95, 10, kTab | kGroup},
    {kWpa, ControlKind::Radio, L"WPA", 136, 32, 95, 10, 0},
    {kWpa2, ControlKind::Radio, L"WPA2", 136, 45, 95, 10, 0},
    {kNameLabel, ControlKind::Static, L"SSID", 7, 89, 54, 8, 0},
    {kName, ControlKind::Edit, L"", 64, 86, 174, 14, kEditStyle},
    {kPasswordLabel, ControlKind::Static, L"Password", 7, 107, 54, 8, 0},
    {kPassword, ControlKind::PasswordEdit, L"", 64, 104, 174, 14, kEditStyle},
    {kShowPassword, ControlKind::CheckBox, L"Show password", 64, 122, 174, 10, kTab},
    {kAddressGroup, ControlKind::GroupBox, L"IP Address", 7, 138, 231, 45, 0},
    {kAutomatic, ControlKind::Radio, L"Automatic (DHCP)", 14, 150, 120, 10, kTab | kGroup},
    {kManual, ControlKind::Radio, L"Manual", 14, 165, 52, 10, 0},
    {kAddress, ControlKind::Edit, L"", 70, 163, 101, 14, kEditStyle},
    {kReset, ControlKind::PushButton, L"Reset to defaults", 7, 189, 70, 14, kTab},
};

// Pairs control ids with the text numbers handed to ApplyCaptions. The four edit boxes are not
// listed: their contents come from the card's data, not from a caption.
constexpr CaptionPair kCaptions[] = {
    {kSave, 36},      {kCancel, 37}, {kModeGroup, 22}, {kStandalone, 24},   {kClient, 23},       {kSecurityGroup, 25},
    {kOpen, 26},      {kWpa, 27},    {kWpa2, 28},      {kNameLabel, 29},    {kPasswordLabel, 6}, {kAddressGroup, 30},
    {kAutomatic, 31}, {kManual, 32}, {kReset, 33},     {kShowPassword, 34}, {kMacLabel, 35},     {0, 0},
};

}  // namespace

const DialogTemplate kWiFiSettingsTemplate{
    130, L"WiFi settings", 245, 210, L"MS Shell Dlg", 8, DialogStyle::SysMenu | DialogStyle::ModalFrame, kControls};

CWiFiSettingsDlg::CWiFiSettingsDlg(IUiHost& host) : CDialog(host, kWiFiSettingsTemplate) {}

// Call this before DoModal: OnInitDialog already needs the serial if it has to fall back to
// defaults. The bytes are copied, so the caller's text need not outlive the call.
void CWiFiSettingsDlg::SetSerialNumber(std::string_view serialNumber) {
  m_serialNumber = std::string(serialNumber.substr(0, kWiFiSerialMaxBytes));
}

// Ties the members to the controls for UpdateData: true reads the radio buttons into the indexes,
// false sets the buttons from them. Each DDX_Radio names the first button of its group, the one
// with the Group style, and index 0 stands for that button. The group's order in kControls must
// therefore match the index meanings.
void CWiFiSettingsDlg::DoDataExchange(DataExchange& dx) {
  DDX_Control(dx, kName, m_nameBox);
  DDX_Control(dx, kPassword, m_passwordBox);
  DDX_Control(dx, kAddress, m_addressBox);
  DDX_Radio(dx, kStandalone, m_modeIndex);
  DDX_Radio(dx, kOpen, m_securityIndex);
  DDX_Radio(dx, kAutomatic, m_addressIndex);
}

bool CWiFiSettingsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(GetMsg(10));
  ApplyCaptions(kCaptions, *this);

  LoadWiFiSettingsForDialog(m_settings, m_serialNumber);
  if (const auto mac = ReadWiFiMacText()) {
    // With no MAC file the box keeps the empty text of its template.
    if (IControl* box = GetDlgItem(kMac)) box->SetWindowText(*mac);
  }
  Refresh(true);
  // Taken while the box is still masked; OnShowPassword later replaces the character with 0 and
  // needs this one to hide the text again.
  if (m_passwordBox) m_passwordChar = m_passwordBox->GetPasswordChar();
  return true;
}

void CWiFiSettingsDlg::Enable(int id, bool enable) {
  if (IControl* c = GetDlgItem(id)) c->EnableWindow(enable);
}

// A missing box reads as empty text, which OnOK then reports like a box left blank.
std::wstring CWiFiSettingsDlg::BoxText(const IControl* box) const {
  return box ? box->GetWindowText() : std::wstring();
}

// Selects the security button and allows the password controls only where a password is used. The
// alternative value 3 shares index 2 with WPA2, so saving in that mode writes 2 in place of 3. Any
// other value changes neither the selection nor the enabled state.
void CWiFiSettingsDlg::ApplySecurity(std::int32_t security) {
  switch (security) {
    case WiFiSecurity::kOpen:
      m_securityIndex = 0;
      Enable(kPassword, false);
      Enable(kShowPassword, false);
      break;
    case WiFiSecurity::kWpa:
      m_securityIndex = 1;
      Enable(kPassword, true);
      Enable(kShowPassword, true);
      break;
    case WiFiSecurity::kWpa2:
    case WiFiSecurity::kWpa2Alternative:
      m_securityIndex = 2;
      Enable(kPassword, true);
      Enable(kShowPassword, true);
      break;
    default:
      break;
  }
}

void CWiFiSettingsDlg::ApplyAddressMode() {
  switch (m_settings.clientAddressMode) {
    case WiFiAddressMode::kAutomatic:
      m_addressIndex = 0;
      Enable(kAddress, false);
      break;
    case WiFiAddressMode::kManual:
      m_addressIndex = 1;
      Enable(kAddress, true);
      if (m_addressBox) m_addressBox->SetWindowText(WiFiAddressText(m_settings.clientAddress));
      break;
    default:
      break;
  }
}

// Brings the controls in line with m_settings. Pass true when the boxes must show other texts, as
// after loading, a reset or a mode change; pass false to leave the name and password as the user
// is typing them.
void CWiFiSettingsDlg::Refresh(bool withTexts) {
  const WiFiText* name = nullptr;
  const WiFiText* password = nullptr;
  switch (m_settings.mode) {
    case WiFiMode::kStandalone:
      m_modeIndex = 0;
      Enable(kAddress, false);
      Enable(kAutomatic, false);
      Enable(kManual, false);
      ApplySecurity(m_settings.accessPointSecurity);
      name = &m_settings.accessPointName;
      password = &m_settings.accessPointPassword;
      break;
    case WiFiMode::kClient:
      m_modeIndex = 1;
      Enable(kAddress, true);
      Enable(kAutomatic, true);
      Enable(kManual, true);
      ApplySecurity(m_settings.clientSecurity);
      name = &m_settings.clientName;
      password = &m_settings.clientPassword;
      // Has to follow the Enable calls above, because it disables the address box again when
      // addressing is automatic.
      ApplyAddressMode();
      break;
    default:
      break;  // a mode the dialog does not know: nothing of the record to show
  }
  if (withTexts) {
    if (m_nameBox) m_nameBox->SetWindowText(name ? FromLatin1(WiFiFieldText(*name)) : std::wstring());
    if (m_passwordBox) m_passwordBox->SetWindowText(password ? FromLatin1(WiFiFieldText(*password)) : std::wstring());
  }
  // Comes last: the code above has only set the index members, and this call moves the radio
  // buttons to match.
  UpdateData(false);
}

void CWiFiSettingsDlg::OnModeCommand(std::int32_t newMode) {
  // m_settings.mode still holds the old mode here, although the button on screen has already
  // moved. If the record has a mode the dialog does not know, both flags stay false and the boxes
  // are not stored under either mode.
  const bool leavingClient = newMode == WiFiMode::kStandalone && m_settings.mode == WiFiMode::kClient;
  const bool leavingStandalone = newMode == WiFiMode::kClient && m_settings.mode == WiFiMode::kStandalone;
  if (leavingClient || leavingStandalone) {
    WiFiText& name = leavingClient ? m_settings.clientName : m_settings.accessPointName;
    WiFiText& password = leavingClient ? m_settings.clientPassword : m_settings.accessPointPassword;
    const std::int32_t security = leavingClient ? m_settings.clientSecurity : m_settings.accessPointSecurity;
    const auto typedName = ToLatin1(BoxText(m_nameBox));
    const auto typedPassword = ToLatin1(BoxText(m_passwordBox));
    // With open security the password box is disabled, so its text is neither checked nor stored
    // and the password already in the record stays.
    if (!typedName || (security != WiFiSecurity::kOpen && !typedPassword)) {
      // Switching would lose what was typed: stay in the mode, boxes as typed.
      ShowMessage(Host(), WiFiDlgText::kNotLatin1);
      // The mode in m_settings has not changed, so this puts the radio button back on it.
      Refresh(false);
      return;
    }
    // An empty name box keeps the name stored earlier for this mode; only Save insists on a name.
    if (!typedName->empty()) SetWiFiFieldText(name, *typedName);
    if (security != WiFiSecurity::kOpen) SetWiFiFieldText(password, *typedPassword);
  }
  m_settings.mode = newMode;
  Refresh(true);
}

void CWiFiSettingsDlg::OnShowPassword() {
  const IControl* box = GetDlgItem(kShowPassword);
  // Character 0 shows the password in plain text. The condition groups as (box && checked), so a
  // missing check box means masked.
  if (m_passwordBox) m_passwordBox->SetPasswordChar(box && box->GetCheck() ? 0 : m_passwordChar);
  UpdateData(false);
}

void CWiFiSettingsDlg::OnCommand(int id) {
  // Handled before UpdateData, so cancelling reads nothing from the controls and leaves m_settings
  // alone.
  if (id == kCancel) {
    CDialog::OnCommand(id);
    return;
  }
  UpdateData(true);
  switch (id) {
    case kSave:
      OnOK();
      break;
    case kStandalone:
      OnModeCommand(WiFiMode::kStandalone);
      break;
    case kClient:
      OnModeCommand(WiFiMode::kClient);
      break;
    case kOpen:
    case kWpa:
    case kWpa2: {
      // Relies on the three ids being consecutive and in the order of the WiFiSecurity values:
      // 1012 gives 0 (open), 1013 gives 1 (WPA), 1014 gives 2 (WPA2).
      const std::int32_t security = id - kOpen;
      if (m_settings.mode == WiFiMode::kStandalone) m_settings.accessPointSecurity = security;
      if (m_settings.mode == WiFiMode::kClient) m_settings.clientSecurity = security;
      Refresh(false);
      break;
    }
    case kAutomatic:
    case kManual:
      m_settings.clientAddressMode = id == kManual ? WiFiAddressMode::kManual : WiFiAddressMode::kAutomatic;
      Refresh(false);
      break;
    case kShowPassword:
      OnShowPassword();
      break;
    case kReset:
      // Clears the texts of both modes, but only in memory: the file on the card keeps its old
      // contents until Save, and Cancel drops the reset.
      SetWiFiDefaults(m_settings, m_serialNumber);
      Refresh(true);
      break;
    default:
      break;
  }
}

// Checks and stores the fields one after another, and the first problem ends it with a message and
// the dialog still open. Fields accepted before that point stay changed in m_settings, but the
// card is written only after every check has passed.
void CWiFiSettingsDlg::OnOK() {
  UpdateData(true);
  const std::wstring typedName = BoxText(m_nameBox);
  if (typedName.empty()) {
    ShowMessage(Host(), WiFiDlgText::kNameEmpty);
    return;
  }
  const auto name = ToLatin1(typedName);
  if (!name) {
    ShowMessage(Host(), WiFiDlgText::kNotLatin1);
    return;
  }
  // A mode the dialog does not know is saved as the mode the user sees selected.
  if (m_settings.mode != WiFiMode::kStandalone && m_settings.mode != WiFiMode::kClient)
    m_settings.mode = m_modeIndex == 1 ? WiFiMode::kClient : WiFiMode::kStandalone;

  WiFiText* password = nullptr;
  if (m_settings.mode == WiFiMode::kStandalone) {
    SetWiFiFieldText(m_settings.accessPointName, *name);
    // The index equals the record's value for open, WPA and WPA2, so it can be stored directly.
    m_settings.accessPointSecurity = m_securityIndex;
    password = &m_settings.accessPointPassword;
  } else {
    SetWiFiFieldText(m_settings.clientName, *name);
    if (m_settings.clientAddressMode == WiFiAddressMode::kManual) {
      const auto address = ParseWiFiAddress(BoxText(m_addressBox));
      if (!address) {
        ShowMessage(Host(), WiFiDlgText::kInvalidAddress);
        return;
      }
      m_settings.clientAddress = *address;
    } else if (m_settings.clientAddressMode == WiFiAddressMode::kAutomatic) {
      // Automatic addressing clears a manual address entered earlier, so it is not kept in the
      // file.
      m_settings.clientAddress = 0;
    }
    m_settings.clientSecurity = m_securityIndex;
    m_settings.clientAddressMode = m_addressIndex;
    password = &m_settings.clientPassword;
  }

  // Index 0 is open security: no password is asked for, and the one in the record is saved
  // unchanged.
  if (m_securityIndex != 0) {
    const std::wstring typedPassword = BoxText(m_passwordBox);
    if (typedPassword.empty()) {
      ShowMessage(Host(), WiFiDlgText::kPasswordEmpty);
      return;
    }
    const auto bytes = ToLatin1(typedPassword);
    if (!bytes) {
      ShowMessage(Host(), WiFiDlgText::kNotLatin1);
      return;
    }
    // The pointer was set above to the password of the mode being saved; the other mode's password
    // is not touched. Texts longer than 64 characters are cut here.
    SetWiFiFieldText(*password, *bytes);
  }

  // All error codes lead to the same message, and the dialog stays open with its contents so that
  // the user can try again.
  if (SaveWiFiSettings(m_settings) != 0) {
    ShowMessage(Host(), WiFiDlgText::kSaveFailed);
    return;
  }
  EndDialog(IDOK);
}

int OpenWiFiSettings(IUiHost& host, const std::wstring& serialNumber) {
  CWiFiSettingsDlg dialog(host);
  // One byte per character, as the record stores its texts; a character the
  // record cannot hold becomes '?'.
  std::string narrow;
  // Each character yields exactly one byte, so the limit of 20 bytes is also one of 20 characters.
  // U+00E9 becomes the byte 0xE9, while U+3042 becomes '?'.
  for (wchar_t c : serialNumber) {
    if (narrow.size() == kWiFiSerialMaxBytes) break;
    narrow.push_back(static_cast<std::uint32_t>(c) > 0xFF ? '?' : static_cast<char>(static_cast<unsigned char>(c)));
  }
  dialog.SetSerialNumber(narrow);
  return dialog.DoModal();
}

}  // namespace kr7314
