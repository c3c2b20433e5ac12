#pragma once
// User registration in the reference service. The client posts its form to
// /script/register.php on the session of its update request:
//   name=HEX&company=HEX&distributor=HEX&zip=HEX&address1=HEX&address2=HEX
//   &phone=HEX&fax=HEX&email=HEX[&lang=en]
// each value the UTF-8 bytes of the text and a terminating zero, in hex. The
// registration is kept in the store (one per serial, the latest wins) and an
// account that needed registration ("U") or waited for its confirmation ("P")
// now waits for the confirmation ("P"). `kr7314-service registrations confirm
// SERIAL` stands in for the link of the confirmation e-mail: the account
// becomes "registered".
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kr7314svc {

class Store;

struct Registration {
  std::map<std::string, std::string> fields;  // key -> UTF-8 text
  bool english = false;                       // "lang=en" was sent
};

// The body decoded; nothing when a field is missing, repeated or unknown, a
// value is not hex, does not end in 00, holds a zero before its end, is not
// UTF-8, or a field other than zip is empty.
std::optional<Registration> ParseRegistrationBody(std::string_view body);

struct RegistrationAnswer {
  int status;
  std::string body;  // " Done" when stored
};

// Stores the registration of `serial`, in one transaction with the account's
// new state.
RegistrationAnswer RegisterAccount(Store& store, const std::string& serial, std::string_view body);

}  // namespace kr7314svc
