/*
 * Builds the one sentence that announces the running version after an update, in the language of
 * the given catalogue.
 */
#include "app/ClientUpdatedNotice.h"

#include "base/Bilingual.h"
#include "base/Text.h"
#include "service/ClientIdentity.h"

namespace kr7314 {

namespace {

constexpr Bilingual kUpdated{L"kr7314 was updated to version %s", L"kr7314 はバージョン %s に更新されました"};

}  // namespace

std::wstring ClientUpdatedNotice(const Catalogue& texts) { return text::Format(In(texts, kUpdated), {kClientVersion}); }

}  // namespace kr7314
