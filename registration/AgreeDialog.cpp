#include "registration/AgreeDialog.h"

#include <cstring>

#include "registration/PolicyDocuments.h"

namespace kr7314 {

namespace {

// The order counts: the first entry gets the focus when the dialog opens.
constexpr ControlTemplate kControls[] = {
    {IDOK, ControlKind::DefaultPushButton, L"Accept", 7, 244, 50, 14, ControlStyle::TabStop},
    {IDCANCEL, ControlKind::PushButton, L"Deny", 321, 244, 50, 14, ControlStyle::TabStop},
    // Editable as the platform's control is; nothing reads it back.
    {kPolicyTextId, ControlKind::RichText, L"", 7, 7, 364, 233,
     ControlStyle::TabStop | ControlStyle::Border | ControlStyle::VScroll | ControlStyle::AutoVScroll |
         ControlStyle::AutoHScroll},
};

}  // namespace

const DialogTemplate kAgreeDialogTemplate{
    kAgreeDialogId, L"Privacy policy", 378, 265, L"MS Shell Dlg", 8, DialogStyle::SysMenu | DialogStyle::ModalFrame,
    kControls};

int StreamPolicyChunks(const char* const* document, std::size_t& chunkIndex, unsigned char* buffer, long capacity,
                       long* written) {
  long count = 0;
  long spaceLeft = capacity;
  while (document[chunkIndex] != nullptr) {
    const char* chunk = document[chunkIndex];
    const auto length = static_cast<long>(std::strlen(chunk));
    // With a capacity of 1000 and chunks of 341 bytes, two are copied (682 bytes) and the third,
    // needing 341 of the 318 left, waits. The capacity must hold the longest chunk: otherwise the
    // call writes 0 bytes, which reads as the end of the document.
    if (length > spaceLeft) break;  // waits for the next call whole
    std::memcpy(buffer + count, chunk, static_cast<std::size_t>(length));
    count += length;
    spaceLeft -= length;
    ++chunkIndex;
  }
  *written = count;
  return 0;
}

const char* const* PolicyFor(unsigned short languageId) {
  return languageId == kLangJapanese ? kPolicyJapanese : kPolicyOtherLanguages;
}

CAgreeDialog::CAgreeDialog(IUiHost& host) : CDialog(host, kAgreeDialogTemplate) {}

bool CAgreeDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // The document follows the host's texts, so it always matches the title and
  // buttons (the language is chosen once, at start).
  const char* const* document = PolicyFor(Host().Texts().LanguageId());
  SetWindowText(GetMsg(69));
  if (IControl* text = GetDlgItem(kPolicyTextId)) {
    text->StreamInRtf(
        [document, chunkIndex = std::size_t{0}](unsigned char* buffer, long capacity, long* written) mutable {
          return StreamPolicyChunks(document, chunkIndex, buffer, capacity, written);
        });
  }
  if (IControl* accept = GetDlgItem(IDOK)) accept->SetWindowText(GetMsg(70));
  if (IControl* deny = GetDlgItem(IDCANCEL)) deny->SetWindowText(GetMsg(71));
  return true;  // the framework focuses the first control, Accept
}

}  // namespace kr7314
