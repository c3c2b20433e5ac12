// The shipped policies and the agreement dialog that streams them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/MessageCatalogue.h"
#include "framework/RtfReader.h"
#include "registration/AgreeDialog.h"
#include "registration/PolicyDocuments.h"
#include "tests/support/TestHost.h"

namespace kr7314 {

namespace {

// A document is an array of C strings closed by a nullptr. The joined text is the reference for
// the streaming and dialog tests below.
std::string Join(const char* const* document) {
  std::string joined;
  for (std::size_t i = 0; document[i]; ++i) joined += document[i];
  return joined;
}

TEST(PolicyDocumentsTest, EveryChunkFollowsTheRulesAndTheDocumentReads) {
  struct Case {
    const char* name;
    const char* const* document;
    const wchar_t* title;
    const wchar_t* mustMention[4];
  };
  const Case cases[] = {
      {"other languages", kPolicyOtherLanguages, L"KR7314 Privacy Policy",
       {L"serial number", L"24 months", L"delete", L"privacy@kestrel-road.example"}},
      {"Japanese", kPolicyJapanese, L"KR7314 個人情報の取り扱いについて（プライバシーポリシー）",
       {L"シリアル番号", L"24か月", L"削除", L"privacy@kestrel-road.example"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t count = 0;
    for (; c.document[count]; ++count) {
      const std::string_view chunk = c.document[count];
      EXPECT_LE(chunk.size(), kMaxPolicyChunk) << count;
      for (char ch : chunk) {
        // Printable ASCII only, so line breaks are refused too and Japanese text has to be written
        // as RTF escapes.
        ASSERT_TRUE(ch >= 0x20 && ch < 0x7F) << "chunk " << count << " holds byte " << int(ch);
      }
    }
    EXPECT_GT(count, 10u);
    const std::string rtf = Join(c.document);
    EXPECT_TRUE(rtf.starts_with("{\\rtf1"));
    int depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
      // A backslash hides the next character, so escaped braces do not count. In {a\}b} the brace
      // at index 3 is skipped and depth reaches 0 at 5, the last index.
      if (rtf[i] == '\\') { ++i; continue; }
      depth += rtf[i] == '{' ? 1 : rtf[i] == '}' ? -1 : 0;
      ASSERT_GE(depth, 0) << "group closed early at " << i;
      if (depth == 0) {
        EXPECT_EQ(i, rtf.size() - 1) << "text after the document's group";
      }
    }
    EXPECT_EQ(depth, 0);

    const RtfDocument doc = ReadRtf(rtf);
    ASSERT_GT(doc.paragraphs.size(), 20u);
    EXPECT_EQ(doc.paragraphs[0].Text(), c.title);
    ASSERT_FALSE(doc.paragraphs[0].runs.empty());
    EXPECT_TRUE(doc.paragraphs[0].runs[0].bold);
    const std::wstring text = doc.PlainText();
    for (const wchar_t* phrase : c.mustMention) EXPECT_NE(text.find(phrase), std::wstring::npos) << phrase;
    // A policy may therefore hold no question mark of its own, nor the word checked below, or
    // these searches could not tell it from a leak.
    EXPECT_EQ(text.find(L'?'), std::wstring::npos) << "a Unicode fallback leaked into the text";
    EXPECT_EQ(text.find(L"Arial"), std::wstring::npos) << "the font table leaked into the text";
  }
}

TEST(PolicyChunkCallbackTest, CopiesWholeChunksPassesEmptyOnesAndEndsWithZero) {
  // With the steps below, the first call takes "abc" and the empty chunk, then stops: "defg" needs
  // 4 bytes and 2 of 5 are left. The next gathers "defg" and "hi" across two empty chunks, and a
  // capacity of 7 fits "jklmnop" exactly.
  const char* const document[] = {"abc", "", "defg", "", "", "hi", "jklmnop", nullptr};
  struct Step {
    long capacity;
    const char* expected;
  };
  // A chunk that does not fit waits for the next call; 0 ends the stream.
  const Step steps[] = {{5, "abc"}, {8, "defghi"}, {7, "jklmnop"}, {7, ""}, {100, ""}};
  std::size_t index = 0;
  for (const auto& step : steps) {
    unsigned char buffer[128];
    // The filler shows a write past the end: buffer[written] must still be '#', and when all 7
    // bytes are used that is the first byte beyond the capacity.
    std::memset(buffer, '#', sizeof buffer);
    long written = -1;
    EXPECT_EQ(StreamPolicyChunks(document, index, buffer, step.capacity, &written), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(written)), step.expected);
    EXPECT_EQ(buffer[written], '#') << "wrote beyond what it reported";
  }
  // Index 7 is the nullptr. The last two calls leave it there, so a finished stream keeps
  // answering 0 bytes.
  EXPECT_EQ(index, 7u) << "past the last chunk";
  // A buffer smaller than the next chunk ends the stream there.
  std::size_t fresh = 0;
  unsigned char small[2];
  long written = -1;
  // "abc" needs 3 bytes, so nothing is written and the index stays. A count of 0 thus means either
  // the end or a buffer too small, and the caller has to provide the size.
  StreamPolicyChunks(document, fresh, small, 2, &written);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(fresh, 0u);
}

// Streams `document` in `capacity`-byte pulls, each pull advancing `index`.
std::string Pull(const char* const* document, std::size_t& index, long capacity) {
  // Holds the largest capacity the callers pass; a larger one would let the stream write past it.
  unsigned char buffer[kMaxPolicyChunk * 2];
  long written = 0;
  StreamPolicyChunks(document, index, buffer, capacity, &written);
  return std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(written));
}

TEST(PolicyChunkCallbackTest, InterleavedStreamsOfOneDocumentEachGetItWhole) {
  const std::string whole = Join(kPolicyOtherLanguages);
  std::size_t first = 0;
  std::size_t second = 0;
  std::string a;
  std::string b;
  // Different pull sizes, so the two indexes run apart.
  for (int calls = 0; calls < 100000; ++calls) {
    const std::string fromA = Pull(kPolicyOtherLanguages, first, static_cast<long>(kMaxPolicyChunk));
    const std::string fromB = Pull(kPolicyOtherLanguages, second, static_cast<long>(kMaxPolicyChunk * 2));
    a += fromA;
    b += fromB;
    // Both must be empty: the stream that finishes first returns nothing while the other goes on.
    // The bound on calls keeps an index that never reaches the end from looping forever.
    if (fromA.empty() && fromB.empty()) break;
  }
  EXPECT_EQ(a, whole);
  EXPECT_EQ(b, whole);
}

class AgreeDialogTest : public ::testing::Test {
 public:
  TestHost host;
};

TEST_F(AgreeDialogTest, ShowsThePolicyOfTheUiLanguageWholeAtEveryShowing) {
  struct Case {
    const char* name;
    std::uint16_t catalogue;
    const char* const* document;
    const wchar_t* title;
    const wchar_t* accept;
    const wchar_t* deny;
  };
  // Of these languages, Japanese alone has its own policy and texts; German and Chinese get the
  // English ones.
  const Case cases[] = {
      {"English", 0x0409, kPolicyOtherLanguages, L"Privacy policy", L"Accept", L"Deny"},
      {"German", 0x0407, kPolicyOtherLanguages, L"Privacy policy", L"Accept", L"Deny"},
      {"Chinese", 0x0804, kPolicyOtherLanguages, L"Privacy policy", L"Accept", L"Deny"},
      {"Japanese", 0x0411, kPolicyJapanese, L"ユーザー登録につきまして", L"同意する", L"同意しない"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.UseTexts(Catalogue(c.catalogue));
    // Registered before DoModal, which runs it while the dialog is open; the click at its end
    // closes the dialog and gives DoModal its result.
    host.ScriptDialog(kAgreeDialogId, [&](TestDialogWindow& w) {
      EXPECT_EQ(w.Ctl(kPolicyTextId).rtf, Join(c.document));
      EXPECT_EQ(w.Title(), c.title);
      EXPECT_EQ(w.Ctl(IDOK).text, c.accept);
      EXPECT_EQ(w.Ctl(IDCANCEL).text, c.deny);
      EXPECT_EQ(w.FocusedId(), IDOK);
      w.Click(IDOK);
    });
    CAgreeDialog dialog(host);
    EXPECT_EQ(dialog.DoModal(), IDOK);
  }
}

TEST(PolicyChunkCallbackTest, ABufferOfTheLongestChunkStreamsEachDocumentWhole) {
  for (const char* const* document : {kPolicyOtherLanguages, kPolicyJapanese}) {
    std::size_t index = 0;
    std::string streamed;
    // The smallest size that fits each chunk the first test allows. A longer chunk would give 0,
    // end the loop early and fail the comparison.
    unsigned char buffer[kMaxPolicyChunk];
    for (int calls = 0; calls < 100000; ++calls) {
      long written = 0;
      StreamPolicyChunks(document, index, buffer, sizeof buffer, &written);
      if (written == 0) break;
      streamed.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(written));
    }
    EXPECT_EQ(streamed, Join(document));
  }
}

TEST_F(AgreeDialogTest, OpeningTwiceStreamsTheWholeDocumentBothTimes) {
  const std::string whole = Join(kPolicyOtherLanguages);
  // Each showing has a new dialog, which must begin at the first chunk: a position kept from the
  // first showing would leave the second text empty or cut.
  for (int showing = 0; showing < 2; ++showing) {
    host.ScriptDialog(kAgreeDialogId, [&](TestDialogWindow& w) {
      EXPECT_EQ(w.Ctl(kPolicyTextId).rtf, whole) << "showing " << showing;
      w.Click(IDOK);
    });
    CAgreeDialog dialog(host);
    dialog.DoModal();
  }
  host.UseTexts(Catalogue(kLangJapanese));
  host.ScriptDialog(kAgreeDialogId, [&](TestDialogWindow& w) {
    EXPECT_EQ(w.Ctl(kPolicyTextId).rtf, Join(kPolicyJapanese));
    w.PressEscape();
  });
  CAgreeDialog japanese(host);
  japanese.DoModal();
}

TEST_F(AgreeDialogTest, AcceptIsOkDenyAndEscapeAreCancel) {
  const std::pair<std::function<void(TestDialogWindow&)>, int> cases[] = {
      {[](TestDialogWindow& w) { w.Click(IDOK); }, IDOK},
      {[](TestDialogWindow& w) { w.Click(IDCANCEL); }, IDCANCEL},
      {[](TestDialogWindow& w) { w.PressEscape(); }, IDCANCEL},
  };
  for (const auto& [action, expected] : cases) {
    host.ScriptDialog(kAgreeDialogId, action);
    CAgreeDialog dialog(host);
    EXPECT_EQ(dialog.DoModal(), expected);
  }
  // Denying closes the dialog without a further question or message.
  EXPECT_TRUE(host.MessageBoxes().empty());
}

}  // namespace

}  // namespace kr7314
