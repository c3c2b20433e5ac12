#pragma once
// Windows program files for the signature tests: a small valid one made byte
// by byte, and (on the build machine only) Authenticode signatures made on
// such files by osslsigncode with throwaway certificates that openssl makes
// here, as a publisher's release makes them.
#include <filesystem>
#include <optional>
#include <string>

namespace kr7314::testing_support {

// A 64-bit Windows program of 1 KiB: DOS and PE headers, one code section.
// `marker` goes into the section, so that two programs differ.
std::string MinimalWindowsProgram(const std::string& marker = "kr7314");

#ifndef _WIN32
// A certificate authority made for one test, the code-signing certificates it
// issues and the files signed with them, all in `folder`.
class ThrowawayPublisherCertificates {
 public:
  explicit ThrowawayPublisherCertificates(std::filesystem::path folder);
  // Whether the authority could be made (openssl ran).
  bool Ready() const { return m_ready; }
  // A code-signing certificate `name` with a new key, issued by this
  // authority; with `keyOf`, for the key of that earlier certificate.
  bool IssueLeaf(const std::string& name, const std::string& keyOf = "");
  std::filesystem::path AuthorityFile() const { return m_folder / "ca.pem"; }
  // `image` with an Authenticode signature (SHA-256) by certificate `leaf`;
  // nothing when osslsigncode refuses.
  std::optional<std::string> Sign(const std::string& image, const std::string& leaf) const;
  // Whether osslsigncode verifies `file`'s Authenticode signature under this authority.
  bool Verifies(const std::filesystem::path& file) const;
  // Certificate `leaf`'s public key as DER SubjectPublicKeyInfo.
  std::string LeafKey(const std::string& leaf) const;

 private:
  std::filesystem::path m_folder;
  bool m_ready = false;
  int m_serial = 1000;
};
#endif

}  // namespace kr7314::testing_support
