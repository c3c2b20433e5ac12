/*
 * Runs the client's self-update against a local HTTP server and judges it by the files left on a
 * temporary card, the message boxes shown and whether a relaunch was requested. Each download test
 * signs a small body, serves it, and passes the "Client Update:" answer to DownloadNewClient with
 * a ClientTrust that names the running client and the built-in key. A refused client must leave
 * nothing on the card. Further tests take the same answer through a whole update run, add
 * Authenticode certificates outside Windows, and check the renames by which a started new client
 * replaces the current one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/Text.h"
#include "net/HttpSession.h"
#include "platform/ClientFiles.h"
#include "platform/CodeSignature.h"
#include "service/ServiceProtocol.h"
#include "service/ClientUpdate.h"
#include "service/UpdateCheck.h"
#include "tests/support/CardFixture.h"
#include "tests/support/Environment.h"
#include "tests/support/LinuxProgramFixture.h"
#include "tests/support/WindowsProgramFixture.h"

namespace kr7314 {

namespace {

using namespace testing_support;
using testing_support::MinimalLinuxProgram;
using testing_support::MinimalWindowsProgram;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The same box is expected for a failed connection, an address that is too long and a client above
// the size limit.
const std::wstring kError = L"Error downloading data";
// The box of a new client that was refused, before its reason.
const std::wstring kRefused =
    L"The service offers a new version of this program that cannot be verified. The card was not updated. "
    L"Tell the maker: ";

// A failed signing is recorded and gives an empty string, so the calling test goes on and fails at
// its own checks too.
std::string Signed(const std::string& body, std::uint32_t version, const SigningKey& key) {
  auto image = SignImage(body, version, key);
  EXPECT_TRUE(image.has_value());
  return image.value_or("");
}

// `body` with a trailer naming the identity point as its key and a
// "signature" (R the identity, S = 0) that plain Ed25519 accepts for any body
// under that key.
std::string ForgedUnderTheIdentityKey(const std::string& body, std::uint32_t version) {
  // The trailer is laid out by hand: 8 marker bytes, two 32-bit numbers, a 32-byte key and a
  // 64-byte signature, 112 bytes in all. SignImage cannot be used for it, since nobody holds a
  // private key for the identity point.
  std::string image = body + "KR7314SG";
  // Both numbers go out lowest byte first: 1 becomes 01 00 00 00, and version 306 (0x132) becomes
  // 32 01 00 00.
  for (std::uint32_t v : {1u, version})
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  // The key: the identity point is encoded as 01 followed by 31 zero bytes.
  image.push_back('\x01');
  image.append(31, '\0');
  // The signature: R is 01 and 31 zeros, S the remaining 32 zeros, so a single run of 63 zeros
  // completes both.
  image.push_back('\x01');
  image.append(63, '\0');
  return image;
}

// Gives each test two key pairs and a signed running client of version 306, which a download has
// to beat. `trust` ties that client to the publisher's key, and tests that need another pairing
// build their own ClientTrust.
class ClientUpdateTest : public CardTest {
 public:
  void SetUp() override {
    CardTest::SetUp();
    ASSERT_TRUE(GenerateSigningKey(publisher));
    ASSERT_TRUE(GenerateSigningKey(stranger));
    // The running client lies outside the card, so the tests can demand that the card is empty
    // after a refusal.
    running = outside / "running_kr7314";
    WriteFile(running, Signed("running client 306", 306, publisher));
    // The trust names the running client by its path, so a test can rewrite that file and the next
    // download is judged against the new contents.
    trust = ClientTrust{running, publisher.publicKey};
    newClient = card / ClientFileName(ClientFile::New);
  }

  // Serves `body` as the client download and runs DownloadNewClient on it.
  void Download(const std::string& body) {
    server.Get("/client/kr7314", LocalHttpServer::Reply(body, "application/octet-stream"));
    const std::string answer = "Client Update: " + server.Url("/client/kr7314");
    Download(answer, trust);
  }
  // Takes the service's answer as it stands, for tests that need a special address or trust. Every
  // call makes a new run and overwrites `relaunch`, so RelaunchRequested speaks of the last
  // download only.
  void Download(const std::string& answer, const ClientTrust& with) {
    const auto run = NewRun(Job());
    relaunch = DownloadNewClient(answer, *run, with);
  }
  // Whether the last download asked for the new client to be started.
  bool RelaunchRequested() const { return relaunch; }

  SigningKey publisher;
  SigningKey stranger;
  fs::path running;
  fs::path newClient;  // where the download is written
  ClientTrust trust;
  bool relaunch = false;
};

TEST_F(ClientUpdateTest, OnlyANewerClientOfTheSamePublisherIsAccepted) {
  const std::string good = Signed("client 307", 307, publisher);
  std::string changed = good;
  // One flipped bit in the signed body; the trailer stays intact.
  changed[3] ^= 0x01;
  std::string changedTrailer = good;
  // Offset 12 in the trailer lies behind the 8 marker bytes and the first 4-byte number, so this
  // hits the lowest byte of the version. The version must be covered by the signature, or an old
  // client could be passed off as a newer one.
  changedTrailer[good.size() - kSignatureTrailerSize + 12] ^= 0x01;  // the version field
  const fs::path unsignedRunning = outside / "unsigned";
  WriteFile(unsignedRunning, "running client without trailer");
  const fs::path strangerRunning = outside / "stranger";
  WriteFile(strangerRunning, Signed("running client 306", 306, stranger));
  const fs::path forgedRunning = outside / "forged";
  WriteFile(forgedRunning, ForgedUnderTheIdentityKey("running client 306", 306));
  // The same point the forged trailers name as their key, here as the key built into the client.
  PublisherKey identity{};
  identity[0] = 0x01;

  // Each platform's running client: a Linux program, a Windows program.
  const fs::path linuxRunning = outside / "linux_kr7314";
  WriteFile(linuxRunning, Signed(MinimalLinuxProgram("306"), 306, publisher));
  const fs::path windowsRunning = outside / "windows_kr7314";
  WriteFile(windowsRunning, Signed(MinimalWindowsProgram("306"), 306, publisher));
  // These two trusts differ only in the running program's format, which decides the platform a
  // download must match. The plain-text clients used with `trust` belong to no platform on either
  // side, which is why `good` is accepted there and refused with `onLinux`.
  const ClientTrust onLinux{linuxRunning, publisher.publicKey};
  const ClientTrust onWindows{windowsRunning, publisher.publicKey};
  const std::string linux307 = Signed(MinimalLinuxProgram("307"), 307, publisher);
  const std::string windows307 = Signed(MinimalWindowsProgram("307"), 307, publisher);

  // Parts of the reasons, long enough to tell which client was at fault. A wrong refusal for the
  // right file would otherwise pass unnoticed.
  const wchar_t* const kUnsigned = L"the downloaded client carries no valid signature";
  const wchar_t* const kRunningUnsigned = L"this client carries no valid signature";
  const wchar_t* const kNotNewer = L"is not newer than this one";
  const wchar_t* const kOtherPlatform = L"built for another platform";
  struct Case {
    const char* name;
    std::string body;
    ClientTrust trust;
    const wchar_t* refusal;  // the reason told; nothing when accepted
  };
  // The reasons also fix which check speaks first. With the stranger's key built in, neither
  // client's signature holds, yet the box must blame the running one. Versions must strictly rise:
  // with 306 running, 305 and 306 are refused and 307 is taken.
  const Case cases[] = {
      {"valid", good, trust, nullptr},
      {"one byte changed", changed, trust, kUnsigned},
      {"signed version changed", changedTrailer, trust, kUnsigned},
      {"another key", Signed("client 307", 307, stranger), trust, kUnsigned},
      {"no trailer", "client 307 unsigned", trust, kUnsigned},
      {"an error page", "<html>404 Not Found</html>", trust, kUnsigned},
      {"truncated trailer", good.substr(0, good.size() - 10), trust, kUnsigned},
      {"running client unsigned", good, ClientTrust{unsignedRunning, publisher.publicKey}, kRunningUnsigned},
      {"running client missing", good, ClientTrust{outside / "gone", publisher.publicKey}, kRunningUnsigned},
      {"older version", Signed("client 305", 305, publisher), trust, kNotNewer},
      {"equal version", Signed("client 306", 306, publisher), trust, kNotNewer},
      {"no key built in", good, ClientTrust{running, std::nullopt}, L"built without a publisher key"},
      {"built-in key is another", good, ClientTrust{running, stranger.publicKey}, kRunningUnsigned},
      {"both by a key not built in", Signed("client 307", 307, stranger),
       ClientTrust{strangerRunning, publisher.publicKey}, kRunningUnsigned},
      {"forged under a small-order key", ForgedUnderTheIdentityKey("client 307", 307), trust, kUnsigned},
      {"built-in key of small order", ForgedUnderTheIdentityKey("client 307", 307),
       ClientTrust{forgedRunning, identity}, kRunningUnsigned},
      // Each platform takes its own build only, whatever the service offers.
      {"Linux takes a Linux build", linux307, onLinux, nullptr},
      {"Windows takes a Windows build", windows307, onWindows, nullptr},
      {"Linux offered a Windows build", windows307, onLinux, kOtherPlatform},
      {"Windows offered a Linux build", linux307, onWindows, kOtherPlatform},
      {"Linux offered a file of no platform", good, onLinux, kOtherPlatform},
      {"Windows offered an older Windows build", Signed(MinimalWindowsProgram("305"), 305, publisher), onWindows,
       kNotNewer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Boxes pile up in the host over all cases, so each case compares with the count from before
    // its own download.
    const std::size_t boxes = host.MessageBoxes().size();
    server.Get("/client/kr7314", LocalHttpServer::Reply(c.body, "application/octet-stream"));
    Download("Client Update: " + server.Url("/client/kr7314"), c.trust);
    const auto shown = Messages();
    if (!c.refusal) {
      EXPECT_EQ(shown.size(), boxes);
      EXPECT_TRUE(RelaunchRequested());
      // The file must equal the served bytes, trailer included, because the new client needs its
      // signature when it later judges an update itself.
      EXPECT_EQ(ReadFile(newClient), c.body);
      const auto perms = fs::status(newClient).permissions();
      // The file is about to be started, so its owner must be allowed to execute it.
      EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
      // Removed so that the next case starts with an empty card; a leftover would make its refusal
      // look like a written file.
      fs::remove(newClient);
    } else {
      // Fatal, because the lines below read the last box and would otherwise look at one from an
      // earlier case or at none.
      ASSERT_EQ(shown.size(), boxes + 1);
      EXPECT_NE(shown.back().find(c.refusal), std::wstring::npos) << text::ToUtf8(shown.back());
      EXPECT_TRUE(shown.back().starts_with(kRefused)) << text::ToUtf8(shown.back());
      EXPECT_FALSE(RelaunchRequested());
      EXPECT_FALSE(fs::exists(newClient));
    }
    EXPECT_TRUE(fs::is_empty(card));  // no temporary file left either
  }
}

// The refusal's box in the user's language, its reason in the same one.
TEST(RefusedClientTextTest, SaysWhyAndWhatToDoInTheUsersLanguage) {
  // A reason carries both languages, and the catalogue decides which one is put behind the box's
  // text. A mixed box would fail one of the two comparisons.
  const LocalText reason{L"the downloaded client is built for another platform",
                         L"ダウンロードしたクライアントは別のプラットフォーム用にビルドされています"};
  EXPECT_EQ(RefusedClientText(Catalogue(), reason), kRefused + reason.english);
  EXPECT_EQ(RefusedClientText(Catalogue(kLangJapanese), reason),
            L"サービスが提供しているこのプログラムの新しいバージョンは検証できません。カードは更新されていません。"
            L"メーカーにお知らせください: " + reason.japanese);
}

TEST_F(ClientUpdateTest, StatusTextAndProgressInKiB) {
  // The body has 307700 bytes before signing. With a 112-byte trailer that makes 307812, which is
  // 300 whole KiB with a remainder, so the test also shows that progress is rounded down.
  const std::string body = Signed(std::string(300 * 1024 + 500, 'c'), 307, publisher);
  Download(body);
  ASSERT_TRUE(RelaunchRequested());
  const auto snapshots = observer.Snapshots();
  ASSERT_FALSE(snapshots.empty());
  EXPECT_EQ(snapshots.front().text, L"Downloading client udate... \r\n");
  const std::int32_t kib = static_cast<std::int32_t>(body.size() / 1024);
  // The count may not pass the total in any snapshot, and at least one snapshot must show the
  // finished state, here 300 of 300.
  bool sawWhole = false;
  for (const auto& s : snapshots) {
    EXPECT_LE(s.count, kib);
    if (s.total == kib && s.count == kib) sawWhole = true;
  }
  EXPECT_TRUE(sawWhole) << "expected " << kib << "/" << kib;
  // The client download is a plain GET.
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/client/kr7314");
}

TEST_F(ClientUpdateTest, FailedFetchAndBadUrlLeaveNothing) {
  Download("Client Update: http://127.0.0.1:1/client/kr7314", trust);  // nothing listens there
  // The 500 letters alone already exceed the limit, whatever port the server's address holds.
  Download("Client Update: " + server.Url("/") + std::string(500, 'a'), trust);  // over 499 bytes
  EXPECT_EQ(Messages(), std::vector<std::wstring>(2, kError));
  EXPECT_FALSE(RelaunchRequested());
  EXPECT_TRUE(fs::is_empty(card));
  // Nothing reached the server, so the overlong address was refused before a request was made and
  // was not cut to fit.
  EXPECT_EQ(server.RequestCount(), 0u);
}

// With the service reached over https, its own host's http address is taken
// over https (this plain server cannot answer that), another host's as given.
TEST_F(ClientUpdateTest, TheServicesOwnAddressIsNotFetchedBelowHttps) {
  const std::string body = Signed("client 307", 307, publisher);
  server.Get("/client/kr7314", LocalHttpServer::Reply(body, "application/octet-stream"));
  const std::string port = std::to_string(server.Port());
  {
    // The setting lasts for the enclosing braces only, so the second block starts with its own
    // service address.
    ScopedEnvironment base("KR7314_SERVICE_URL", ("https://127.0.0.1:" + port).c_str());
    Download("Client Update: http://127.0.0.1:" + port + "/client/kr7314", trust);
    EXPECT_EQ(Messages(), std::vector<std::wstring>{kError});
    EXPECT_FALSE(RelaunchRequested());
    EXPECT_TRUE(fs::is_empty(card));
    // The paths are checked and not the number of requests, as the test only demands that the
    // client file was never asked for over plain HTTP.
    for (const auto& request : server.Requests()) EXPECT_NE(request.path, "/client/kr7314");
  }
  {
    ScopedEnvironment base("KR7314_SERVICE_URL", ("https://localhost:" + port).c_str());
    Download("Client Update: http://127.0.0.1:" + port + "/client/kr7314", trust);
    EXPECT_TRUE(RelaunchRequested());
    EXPECT_EQ(ReadFile(newClient), body);
  }
}

TEST_F(ClientUpdateTest, ClientAnnouncedBeyondItsLimitFailsAtOnce) {
  // The announced length is one byte above the limit and the server holds back for 20 seconds.
  // Finishing within 5 seconds is only possible if the client gives up on the announced length
  // without waiting for the data.
  server.Get("/client/kr7314", server.Stall("MZ", protocol::kMaxClientBytes + 1, 20s));
  const auto start = std::chrono::steady_clock::now();
  Download("Client Update: " + server.Url("/client/kr7314"), trust);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(Messages(), std::vector<std::wstring>{kError});
  EXPECT_FALSE(RelaunchRequested());
  EXPECT_TRUE(fs::is_empty(card));
}

TEST_F(ClientUpdateTest, FileThatCannotBeCreatedGives58) {
  // A directory under the new client's name makes the download fail at the file and not at the
  // network or the signature.
  fs::create_directory(newClient);  // nothing can be written in its place
  Download(Signed("client 307", 307, publisher));
  EXPECT_EQ(Messages(), std::vector<std::wstring>{L"Cannot create file (0)"});
  EXPECT_FALSE(RelaunchRequested());
  // Cleaning up after the failure must not remove what was there before, nor leave a temporary
  // file inside it.
  EXPECT_TRUE(fs::is_directory(newClient));
  EXPECT_TRUE(fs::is_empty(newClient));
}

// The update worker's 'C' verdict with the built-in trust: this test program
// carries no signature (and the default build trusts no key), so even a
// validly signed client is fetched, refused and deleted.
TEST_F(ClientUpdateTest, UnsignedRunningClientRefusesThroughTheVerdict) {
  server.Get("/client/kr7314", LocalHttpServer::Reply(Signed("client 307", 307, publisher)));
  server.Post("/script/update.php", LocalHttpServer::Reply("Client Update: " + server.Url("/client/kr7314")));
  // Takes the whole way through the update run: the answer to the update request names the client,
  // and the run downloads and judges it.
  const UpdateResult result = RunUpdateNow();
  EXPECT_EQ(result.outcome, RunOutcome::NotUpdated);
  const auto shown = Messages();
  ASSERT_EQ(shown.size(), 1u);
  // Only the start and the end of the box are compared, which leaves the exact reason between them
  // open.
  EXPECT_TRUE(shown[0].starts_with(kRefused) && shown[0].ends_with(L"accepts no new client")) << text::ToUtf8(shown[0]);
  EXPECT_NE(result.next, NextAction::StartNewClient);
  EXPECT_TRUE(fs::is_empty(card));
  // The client was fetched exactly once: the refusal came after the download and did not lead to
  // another try.
  EXPECT_EQ(BodiesTo("/client/kr7314").size(), 1u);
}

#ifndef _WIN32
// The publisher's certificate on top of the update signature. The system's
// judge of an Authenticode signature is osslsigncode here, under the test's
// own certificate authority; the signer's key is read as on Windows.
class ClientCertificateTest : public ClientUpdateTest {
 public:
  void SetUp() override {
    ClientUpdateTest::SetUp();
    // Created here and not as a plain member, because the directory it works in is known only
    // after the base class has set up.
    certificates.emplace(outside / "pki");
    // "renewed" is issued with the key of "publisher", a second certificate for the same key.
    // "stranger" has its own key but the same authority.
    ASSERT_TRUE(certificates->Ready() && certificates->IssueLeaf("publisher") &&
                certificates->IssueLeaf("stranger") && certificates->IssueLeaf("renewed", "publisher"));
    // Replaces the judge that DownloadNewClient consults. The signer's key still comes from
    // ReadAuthenticode, while trust and cause are decided here, so the result does not depend on
    // the system's certificate store.
    trust.authenticode = [this](const fs::path& file) {
      AuthenticodeVerdict verdict = ReadAuthenticode(file);
      // osslsigncode is asked only when the file has a signer's key; a file without one is
      // untrusted at once.
      verdict.trusted = verdict.signerKey && certificates->Verifies(file);
      if (!verdict.trusted) verdict.cause = L"osslsigncode refuses it";
      return verdict;
    };
  }
  // A client of `version` with the update signature of `key`, then
  // Authenticode by `leaf` (none: no Authenticode signature).
  std::string Release(std::uint32_t version, const SigningKey& key, const std::string& leaf) {
    // The update signature goes on first and Authenticode then signs the result, so a released
    // client carries both and each has to be found in the presence of the other.
    const std::string program = Signed(MinimalWindowsProgram("client " + std::to_string(version)), version, key);
    if (leaf.empty()) return program;
    const auto released = certificates->Sign(program, leaf);
    EXPECT_TRUE(released);
    return released.value_or("");
  }
  // Downloads `candidate` as the new client; the box's detail is kept.
  void DownloadWithDetails(const std::string& candidate) {
    // Cleared for each download, so the boxes read afterwards belong to this candidate alone.
    details.Clear();
    server.Get("/client/kr7314", LocalHttpServer::Reply(candidate, "application/octet-stream"));
    // The run gets the recording observer in place of the usual one, since the refusal's cause
    // appears in the box's detail and not in its text.
    RunContext run(Job(), details, host);
    relaunch = DownloadNewClient("Client Update: " + server.Url("/client/kr7314"), run, trust);
  }

  std::optional<ThrowawayPublisherCertificates> certificates;
  DetailObserver details{host};
};

TEST_F(ClientCertificateTest, AnAuthenticodeSignedClientTakesOnlyItsOwnCertificateKey) {
  std::string brokenAuthenticode = Release(307, publisher, "publisher");
  brokenAuthenticode[brokenAuthenticode.size() - 20] ^= 0x01;  // in the PKCS#7 signature value
  struct Case {
    const char* name;
    std::string running;
    std::string candidate;
    bool accepted;
    const wchar_t* cause;  // in the failure's detail
  };
  // A trusted certificate is not enough: the stranger's leaf passes the authority's check, but its
  // key is not that of the running client. What must stay the same is the key and not the
  // certificate, so the renewed leaf is accepted. The broken signature must be reported as
  // untrusted, not as absent.
  const Case cases[] = {
      {"same certificate", Release(306, publisher, "publisher"), Release(307, publisher, "publisher"), true, L""},
      {"renewed certificate, same key", Release(306, publisher, "publisher"), Release(307, publisher, "renewed"), true,
       L""},
      {"another leaf of the same authority", Release(306, publisher, "publisher"),
       Release(307, publisher, "stranger"), false, L"made with another certificate key"},
      {"no Authenticode signature", Release(306, publisher, "publisher"), Release(307, publisher, ""), false,
       L"the downloaded client none"},
      {"Authenticode signature broken", Release(306, publisher, "publisher"), brokenAuthenticode, false,
       L"is not trusted: osslsigncode refuses it"},
      // Never instead of the update signature.
      {"right certificate, foreign update signature", Release(306, publisher, "publisher"),
       Release(307, stranger, "publisher"), false, L"carries no valid signature"},
      // A development build without Authenticode checks the update signature alone.
      {"unsigned running client", Release(306, publisher, ""), Release(307, publisher, "stranger"), true, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `trust` keeps pointing at this path, so rewriting the file changes the running client for
    // this case.
    WriteFile(running, c.running);
    DownloadWithDetails(c.candidate);
    EXPECT_EQ(RelaunchRequested(), c.accepted);
    const auto boxes = details.Boxes();
    if (c.accepted) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(ReadFile(newClient), c.candidate);
      fs::remove(newClient);
    } else {
      // Fatal, because the checks below read the first box.
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_TRUE(boxes[0].text.starts_with(kRefused)) << text::ToUtf8(boxes[0].text);
      EXPECT_NE(boxes[0].detail.cause.english.find(c.cause), std::wstring::npos) << text::ToUtf8(boxes[0].detail.cause.english);
      EXPECT_FALSE(fs::exists(newClient));
    }
  }
}
#endif

// Looks at the card as a set of names with contents, since the swap is judged only by the files it
// leaves.
class SwapInNewClientTest : public CardTest {
 public:
  std::wstring InCard(const std::string& name) const { return (card / name).wstring(); }
  // Comparing the whole map catches a wrong content, a missing file and a leftover one in a single
  // check.
  std::map<std::string, std::string> CardFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(card)) files[text::PathToUtf8(e.path().filename())] = ReadFile(e.path());
    return files;
  }
};

TEST_F(SwapInNewClientTest, Cases) {
  using Files = std::map<std::string, std::string>;
  const std::string current = ClientFileName(ClientFile::Current);
  const std::string fresh = ClientFileName(ClientFile::New);
  const std::string old = ClientFileName(ClientFile::Old);
  // The contents tell where a file came from: after a swap "new" stands under the current name.
  const Files usual{{current, "old"}, {fresh, "new"}};
  struct Case {
    const char* name;
    Files before;
    std::wstring programPath;  // empty: the card's new_kr7314
    Files after;
  };
  // A full swap moves the current client to the old name, gives the new one the current name and
  // deletes the old. An existing old file or a missing current one stops it with nothing changed.
  // For "gone_kr7314" the second rename has no source, so the first must be undone. "/c/new_kr"
  // has 9 characters and is ignored; "/cd/new_kr" has 10 and is swapped, with only its file name
  // picking the file in the card.
  const Case cases[] = {
      {"exchange", usual, L"", {{current, "new"}}},
      {"started under the final name", usual, InCard(current), usual},
      {"leftover old client", {{current, "old"}, {fresh, "new"}, {old, "stale"}}, L"",
       {{current, "old"}, {fresh, "new"}, {old, "stale"}}},
      {"no current client", {{fresh, "new"}}, L"", {{fresh, "new"}}},
      {"second rename fails: old file put back", usual, InCard("gone_kr7314"), usual},
      {"path of 9 characters", {{current, "old"}, {"new_kr", "new"}}, L"/c/new_kr", {{current, "old"}, {"new_kr", "new"}}},
      {"path of 10 characters", {{current, "old"}, {"new_kr", "new"}}, L"/cd/new_kr", {{current, "new"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(card)) fs::remove(e.path());
    for (const auto& [name, contents] : c.before) WriteFile(card / name, contents);
    // The call's effect is read from the files alone, so a case in which nothing may happen simply
    // expects its starting files again.
    SwapInNewClient(c.programPath.empty() ? InCard(fresh) : c.programPath);
    EXPECT_EQ(CardFiles(), c.after);
  }
}

}  // namespace

}  // namespace kr7314
