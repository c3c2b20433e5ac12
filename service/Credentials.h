#pragma once
// The credentials file pass.ini in the card root: the serial number, and the
// password protected with the user's data protection (never in clear).
#include <filesystem>
#include <optional>
#include <string>

#include "platform/CardFiles.h"

namespace kr7314 {

struct Credentials {
  std::optional<std::wstring> serialNumber;
  std::optional<std::wstring> password;
  // The file holds a protected password that this account cannot turn back
  // (another user's, or the user's key was lost or damaged): there is no
  // password, and the user is to be told so once and asked again.
  bool passwordUnreadable = false;
};

// What pass.ini holds; a missing file gives neither value. The serial number
// keeps at most its first 9 bytes, the password at most 19 characters. A
// password line without the protection's marks is an earlier client's clear
// password and is taken as it is.
Credentials LoadCredentials();

// Replaces pass.ini. False when nothing was written: the password could not be
// protected, the serial number holds a line break, or the file could not be
// written. Callers may ignore the result.
bool SaveCredentials(const std::wstring& serial, const std::wstring& password);
// The same; on failure `error` names pass.ini and the cause, or, when the
// password could not be protected, the user's key store and its error
// (`CardWriteError::keyStore`): pass.ini then keeps the serial number with an
// empty password.
bool SaveCredentials(const std::wstring& serial, const std::wstring& password, CardWriteError& error);

// For a run that found the card current, which writes nothing else: when
// pass.ini names `serial` but holds no password this user can read (a run
// could not protect it, or its key is lost), `password` is protected and
// written now. True when it was.
bool ProtectPendingPassword(const std::wstring& serial, const std::wstring& password);

enum class ForgetResult {
  Forgotten,    // pass.ini now holds the serial number and an empty password
  NoFile,       // there is no pass.ini
  NoPassword,   // pass.ini held no password; left as it was
  WriteFailed,  // pass.ini could not be rewritten; it is as it was
};

// Removes the stored password from pass.ini and keeps its serial line, in
// the form SaveCredentials writes: "serial=...", then "pass=" with nothing
// after it, each line ending CR CR LF. The next run asks for the password.
ForgetResult ForgetStoredPassword();

// The same with the data-protection key kept in `keyFolder` rather than the
// current user's folder.
Credentials LoadCredentials(const std::filesystem::path& keyFolder);
bool SaveCredentials(const std::wstring& serial, const std::wstring& password, const std::filesystem::path& keyFolder);
bool SaveCredentials(const std::wstring& serial, const std::wstring& password, const std::filesystem::path& keyFolder,
                     CardWriteError& error);

}  // namespace kr7314
