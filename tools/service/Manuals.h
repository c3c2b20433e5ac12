#pragma once
// User manuals: the manual request answers where the account's manual (or
// the default one) is, and the manuals themselves are served by GET below
// /manuals/ from the object store.
#include <optional>
#include <string>
#include <string_view>

namespace kr7314svc {

struct ManualRequest {
  std::string serial;
  std::string password;
};
// "serial=S&pwd=P", nothing escaped: the password is everything after the first "&pwd=".
std::optional<ManualRequest> ParseManualBody(std::string_view body);

// "PDF AT: PUBLIC_URL/manuals/NAME" for the manual served as `name`;
// nothing for a name that is not one plain file name.
std::optional<std::string> ManualAnswer(std::string_view publicUrl, const std::string& name);

// A small valid one-page PDF showing `title`, for demo data.
std::string MinimalPdf(const std::string& title);

}  // namespace kr7314svc
