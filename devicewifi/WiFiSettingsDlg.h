#pragma once
// The dialog that edits the unit's WiFi settings file: operation mode, network
// name, password and security per mode, and client addressing.
#include <string>
#include <string_view>

#include "devicewifi/WiFiSettings.h"
#include "framework/Dialog.h"

namespace kr7314 {

extern const DialogTemplate kWiFiSettingsTemplate;

namespace WiFiDlgIds {
inline constexpr int kSave = IDOK;
inline constexpr int kCancel = IDCANCEL;
inline constexpr int kReset = 1007;
inline constexpr int kStandalone = 1010;
inline constexpr int kClient = 1011;
inline constexpr int kOpen = 1012;
inline constexpr int kWpa = 1013;
inline constexpr int kWpa2 = 1014;
inline constexpr int kName = 1015;
inline constexpr int kPassword = 1003;
inline constexpr int kAutomatic = 1017;
inline constexpr int kManual = 1018;
inline constexpr int kAddress = 1019;
inline constexpr int kShowPassword = 1021;
inline constexpr int kMac = 1023;
inline constexpr int kPasswordLabel = 1032;
inline constexpr int kModeGroup = 1040;
inline constexpr int kSecurityGroup = 1041;
inline constexpr int kNameLabel = 1042;
inline constexpr int kAddressGroup = 1043;
inline constexpr int kMacLabel = 1044;
}  // namespace WiFiDlgIds

// The dialog's own messages: fixed English texts in every UI language.
namespace WiFiDlgText {
inline constexpr const wchar_t* kNameEmpty = L"Error: Network name is empty";
inline constexpr const wchar_t* kInvalidAddress = L"Invalid IP address";
inline constexpr const wchar_t* kPasswordEmpty = L"Error: password is empty";
inline constexpr const wchar_t* kSaveFailed = L"Error saving settings";
inline constexpr const wchar_t* kNotLatin1 = L"Error: only Latin-1 characters can be stored";
}  // namespace WiFiDlgText

class CWiFiSettingsDlg : public CDialog {
 public:
  explicit CWiFiSettingsDlg(IUiHost& host);

  // The unit's serial number for the defaults; cut to 20 bytes.
  void SetSerialNumber(std::string_view serialNumber);

  bool OnInitDialog() override;
  void DoDataExchange(DataExchange& dx) override;
  void OnCommand(int id) override;
  void OnOK() override;  // Save

  WiFiSettings m_settings;     // written to the card only by Save
  std::string m_serialNumber;  // narrow text, at most 20 bytes
  int m_modeIndex = 0;         // 0 Standalone, 1 Client
  int m_securityIndex = 0;     // 0 Open, 1 WPA, 2 WPA2
  int m_addressIndex = 0;      // 0 Automatic, 1 Manual
  wchar_t m_passwordChar = 0;  // the password box's own masking character
  IControl* m_nameBox = nullptr;
  IControl* m_passwordBox = nullptr;
  IControl* m_addressBox = nullptr;

 private:
  void Refresh(bool withTexts);
  void ApplySecurity(std::int32_t security);
  void ApplyAddressMode();
  void Enable(int id, bool enable);
  std::wstring BoxText(const IControl* box) const;
  // Keeps what was typed for the mode being left, then shows `newMode`.
  void OnModeCommand(std::int32_t newMode);
  void OnShowPassword();
};

// Shows the dialog for `serialNumber` (the main window's member, or the
// card's); gives its result: IDOK when the settings were saved. The main
// window's WiFi button ignores it.
int OpenWiFiSettings(IUiHost& host, const std::wstring& serialNumber);

}  // namespace kr7314
