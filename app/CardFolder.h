#pragma once
// Whether a folder may be used as the unit's SD card. The client writes the
// unit's software into it and uploads and deletes its logs/, so a folder that
// does not look like a card is used only after the user confirmed it once,
// and the folders the system and the user keep their own things in (the home
// folder, "/"; on Windows the system drive and the Windows folder) never are.
// A drive root is a card like any folder: on Windows every card is one.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/Bilingual.h"
#include "base/MessageCatalogue.h"
#include "platform/CardPlaces.h"

namespace kr7314 {

enum class CardVerdict {
  Card,   // use it: it holds ver.dat or pass.ini or this program, or the user named it
  Ask,    // ask the user once whether it is the card
  Never,  // refuse it, whatever the user says; `reason` tells why
};

struct CardJudgement {
  CardVerdict verdict = CardVerdict::Never;
  Bilingual reason{L"", L""};  // only for Never
  std::error_code error{};     // the system's, for a folder that cannot be read
};

// What a folder is judged against: the folders that are never a card and the
// card the program itself is kept on.
struct CardSurroundings {
  std::vector<ReservedFolder> reserved;
  std::optional<std::filesystem::path> programCard;
};

// This system's and this program's surroundings (FoldersNeverCards,
// ProgramCardFolder).
CardSurroundings ThisProgramsSurroundings();

// Judges `folder` (any form: relative, with links). `namedByUser`: the user
// named this folder as the card (--card, the folder chooser), which counts as
// the confirmation. Reads only the folder's entries; changes nothing. A
// folder that cannot be read (or listed) is refused with the system's error.
CardJudgement JudgeCardFolder(const std::filesystem::path& folder, const CardSurroundings& surroundings,
                              bool namedByUser);

// The question for CardVerdict::Ask, without its buttons:
// "Use DIR as the unit's SD card?" with DIR the folder's absolute path.
std::wstring CardQuestion(const Catalogue& texts, const std::filesystem::path& folder);

// The one line that refuses `folder` for `judgement`'s reason (and the
// system's error, when there is one), naming the folder's absolute path.
std::wstring CardRefusal(const Catalogue& texts, const std::filesystem::path& folder, const CardJudgement& judgement);

}  // namespace kr7314
