#pragma once
// Whether a folder may be used as the unit's SD card. The client writes the
// unit's software into it and uploads and deletes its logs/, so a folder that
// does not look like a card is used only after the user confirmed it once,
// and the user's home folder and a file-system root never are.
#include <filesystem>
#include <optional>
#include <string>

#include "base/Bilingual.h"
#include "base/MessageCatalogue.h"

namespace kr7314 {

enum class CardVerdict {
  Card,   // use it: it holds ver.dat or pass.ini, or the user named it
  Ask,    // ask the user once whether it is the card
  Never,  // refuse it, whatever the user says; `reason` tells why
};

struct CardJudgement {
  CardVerdict verdict = CardVerdict::Never;
  Bilingual reason{L"", L""};  // only for Never
};

// Judges `folder` (any form: relative, with links). `home` is the user's home
// folder (UserHomeFolder()), nothing when unknown. `namedByUser`: the user
// named this folder as the card (--card), which counts as the confirmation.
// Reads only the folder's entries; changes nothing.
CardJudgement JudgeCardFolder(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& home,
                              bool namedByUser);

// The question for CardVerdict::Ask, without its buttons:
// "Use DIR as the unit's SD card?" with DIR the folder's absolute path.
std::wstring CardQuestion(const Catalogue& texts, const std::filesystem::path& folder);

// The one line that refuses `folder` for `judgement`'s reason, naming the
// folder's absolute path.
std::wstring CardRefusal(const Catalogue& texts, const std::filesystem::path& folder, const CardJudgement& judgement);

}  // namespace kr7314
