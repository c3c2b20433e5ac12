#pragma once
// The privacy-policy agreement dialog: shows the policy in the user's
// language; Accept ends it with IDOK, Deny, Escape and the close box with IDCANCEL.
#include <cstddef>

#include "framework/Dialog.h"

namespace kr7314 {

inline constexpr int kAgreeDialogId = 131;
inline constexpr int kPolicyTextId = 1029;
extern const DialogTemplate kAgreeDialogTemplate;

// Pull callback over a chunk list: copies whole chunks from `chunkIndex` on
// while they fit into `capacity` bytes, never splitting one, and advances
// `chunkIndex` past them; an empty chunk is passed over. Reports the bytes
// written in `written` (0 once the list is exhausted, which ends the stream)
// and always gives 0. Each stream keeps its own index.
int StreamPolicyChunks(const char* const* document, std::size_t& chunkIndex, unsigned char* buffer, long capacity,
                       long* written);

// The policy for a user-interface language.
const char* const* PolicyFor(unsigned short languageId);

class CAgreeDialog : public CDialog {
 public:
  explicit CAgreeDialog(IUiHost& host);
  bool OnInitDialog() override;
};

}  // namespace kr7314
