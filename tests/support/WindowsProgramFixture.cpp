/*
 * Builds a small PE image in memory and, outside Windows, signs and checks such files by running
 * openssl and osslsigncode through the shell. The image is written field by field, at fixed
 * offsets, into a zeroed string. The certificate class keeps its keys, certificates and signed
 * output as files in one folder, and its methods find them again by leaf name. The constructor
 * makes the authority first, a leaf must be issued before it can sign, and failures of the tools
 * show only in the return values, since their messages are discarded.
 */
#include "tests/support/WindowsProgramFixture.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kr7314::testing_support {

namespace {

// Writes the low `bytes` bytes of `value` in little-endian order, so 0x8664 in two bytes becomes
// 64 86. The caller keeps the whole field inside the image.
void Put(std::string& image, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) image[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string MinimalWindowsProgram(const std::string& marker) {
  // 0x200 bytes of headers and 0x200 of section data. Fields that are not written below stay zero.
  std::string image(0x400, '\0');
  image.replace(0, 2, "MZ");
  Put(image, 0x3C, 0x40, 4);  // the PE header's offset
  image.replace(0x40, 4, std::string("PE\0\0", 4));
  // COFF header: x64, one section, a PE32+ optional header of 240 bytes, an executable image.
  Put(image, 0x44, 0x8664, 2);
  Put(image, 0x46, 1, 2);
  // 112 bytes of fixed fields and 16 data directories of 8 bytes make 240.
  Put(image, 0x54, 240, 2);
  Put(image, 0x56, 0x0022, 2);
  // 0x40 for the DOS header, 4 for the signature and 20 for the COFF header.
  const std::size_t optional = 0x58;
  Put(image, optional + 0, 0x20B, 2);
  Put(image, optional + 4, 0x200, 4);             // size of code
  Put(image, optional + 16, 0x1000, 4);           // entry point
  Put(image, optional + 20, 0x1000, 4);           // base of code
  Put(image, optional + 24, 0x140000000ULL, 8);   // image base
  Put(image, optional + 32, 0x1000, 4);           // section alignment
  Put(image, optional + 36, 0x200, 4);            // file alignment
  Put(image, optional + 40, 6, 2);                // OS version
  Put(image, optional + 48, 6, 2);                // subsystem version
  // One 0x1000 page for the headers and one for the section.
  Put(image, optional + 56, 0x2000, 4);           // size of image
  Put(image, optional + 60, 0x200, 4);            // size of headers
  Put(image, optional + 68, 3, 2);                // console subsystem
  Put(image, optional + 72, 0x100000, 8);         // stack and heap, reserved and committed
  Put(image, optional + 80, 0x1000, 8);
  Put(image, optional + 88, 0x100000, 8);
  Put(image, optional + 96, 0x1000, 8);
  Put(image, optional + 108, 16, 4);              // data directories
  const std::size_t section = optional + 240;
  image.replace(section, 5, ".text");
  Put(image, section + 8, 0x200, 4);              // virtual size
  Put(image, section + 12, 0x1000, 4);            // virtual address
  Put(image, section + 16, 0x200, 4);             // size of raw data
  Put(image, section + 20, 0x200, 4);             // pointer to raw data
  Put(image, section + 36, 0x60000020, 4);        // code, executable, readable
  // The entry point 0x1000 is the section's start, which lies at 0x200 in the file, so the program
  // returns at once.
  image[0x200] = '\xC3';                          // ret
  // Overwrites zeros in place. A marker of up to 511 bytes leaves the image at 1 KiB.
  image.replace(0x201, marker.size(), marker);
  return image;
}

#ifndef _WIN32
namespace {

// The quotes keep a path with spaces one shell word; the path itself must hold no single quote.
std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string Contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ThrowawayPublisherCertificates::ThrowawayPublisherCertificates(std::filesystem::path folder)
    : m_folder(std::move(folder)) {
  std::filesystem::create_directories(m_folder);
  std::ofstream(m_folder / "leaf.ext") << "basicConstraints=CA:FALSE\n"
                                          "keyUsage=critical,digitalSignature\n"
                                          "extendedKeyUsage=codeSigning\n";
  // The key is left unencrypted (-nodes), so that no later command stops to ask for a passphrase.
  m_ready = Run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + Quoted(m_folder / "ca.key") + " -out " +
                Quoted(AuthorityFile()) +
                " -subj '/CN=kr7314 throwaway test CA' -days 2 -addext basicConstraints=critical,CA:TRUE"
                " -addext keyUsage=critical,keyCertSign,cRLSign >/dev/null 2>&1");
}

bool ThrowawayPublisherCertificates::IssueLeaf(const std::string& name, const std::string& keyOf) {
  const auto key = m_folder / (name + ".key");
  const auto request = m_folder / (name + ".csr");
  if (!keyOf.empty()) {
    std::error_code ec;
    // Without an overwrite option the copy fails when `name` already has a key, and IssueLeaf
    // returns false.
    std::filesystem::copy_file(m_folder / (keyOf + ".key"), key, ec);
    if (ec) return false;
  }
  // The key path follows either option: -keyout writes a new key there, -key reads the copied one.
  const std::string newKey = keyOf.empty() ? " -newkey rsa:2048 -nodes -keyout " : " -new -key ";
  return Run("openssl req" + newKey + Quoted(key) + " -out " + Quoted(request) + " -subj '/CN=" + name +
             "' >/dev/null 2>&1") &&
         Run("openssl x509 -req -in " + Quoted(request) + " -CA " + Quoted(AuthorityFile()) + " -CAkey " +
             Quoted(m_folder / "ca.key") + " -set_serial " + std::to_string(++m_serial) + " -days 2 -extfile " +
             Quoted(m_folder / "leaf.ext") + " -out " + Quoted(m_folder / (name + ".pem")) + " >/dev/null 2>&1");
}

std::optional<std::string> ThrowawayPublisherCertificates::Sign(const std::string& image,
                                                                const std::string& leaf) const {
  const auto in = m_folder / "unsigned.exe";
  const auto out = m_folder / "signed.exe";
  // A file left by an earlier call must not pass for this call's result.
  std::filesystem::remove(out);
  { std::ofstream(in, std::ios::binary) << image; }
  if (!Run("osslsigncode sign -h sha256 -certs " + Quoted(m_folder / (leaf + ".pem")) + " -key " +
           Quoted(m_folder / (leaf + ".key")) + " -in " + Quoted(in) + " -out " + Quoted(out) + " >/dev/null 2>&1"))
    return std::nullopt;
  return Contents(out);
}

bool ThrowawayPublisherCertificates::Verifies(const std::filesystem::path& file) const {
  return Run("osslsigncode verify -CAfile " + Quoted(AuthorityFile()) + " -in " + Quoted(file) + " >/dev/null 2>&1");
}

std::string ThrowawayPublisherCertificates::LeafKey(const std::string& leaf) const {
  const auto der = m_folder / (leaf + ".pub.der");
  // The shell reports the status of the pipeline's last command, the one that writes the DER file.
  if (!Run("openssl x509 -in " + Quoted(m_folder / (leaf + ".pem")) + " -pubkey -noout | openssl pkey -pubin" +
           " -outform DER -out " + Quoted(der) + " 2>/dev/null"))
    return {};
  return Contents(der);
}
#endif

}  // namespace kr7314::testing_support
