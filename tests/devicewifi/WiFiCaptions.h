/*
 * Pairs the control ids of the WiFi settings dialog with their English captions, so that a test
 * can compare them in one loop.
 */
#pragma once
// The WiFi settings dialog's English captions, as both the test-host and the
// real-window tests expect them.
#include <utility>

#include "devicewifi/WiFiSettingsDlg.h"

namespace kr7314 {

// Holds fixed captions only. The window title and the boxes whose text depends on the card, such
// as the name and the MAC address, have to be checked separately.
inline constexpr std::pair<int, const wchar_t*> kEnglishWiFiCaptions[] = {
    {WiFiDlgIds::kSave, L"Save"},
    {WiFiDlgIds::kCancel, L"Cancel"},
    {WiFiDlgIds::kModeGroup, L"Operation mode"},
    {WiFiDlgIds::kStandalone, L"Standalone"},
    {WiFiDlgIds::kClient, L"Client"},
    {WiFiDlgIds::kSecurityGroup, L"Security"},
    {WiFiDlgIds::kOpen, L"Open"},
    {WiFiDlgIds::kWpa, L"WPA"},
    {WiFiDlgIds::kWpa2, L"WPA2"},
    {WiFiDlgIds::kNameLabel, L"SSID"},
    {WiFiDlgIds::kPasswordLabel, L"Password"},
    {WiFiDlgIds::kAddressGroup, L"IP Address"},
    {WiFiDlgIds::kAutomatic, L"Automatic (DHCP)"},
    {WiFiDlgIds::kManual, L"Manual"},
    {WiFiDlgIds::kReset, L"Reset to defaults"},
    {WiFiDlgIds::kShowPassword, L"Show password"},
    {WiFiDlgIds::kMacLabel, L"MAC Address"},
};

}  // namespace kr7314
