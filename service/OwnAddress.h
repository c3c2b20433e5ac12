#pragma once
// Addresses the service's answers name (a new client, a manual) are fetched
// no less securely than the service itself was reached: an http address on
// the service's own host, when the service is reached over https, is taken
// over https. A proxy in front of the service, or a relay on the path,
// cannot turn those downloads into plain HTTP that way.
#include <string>
#include <string_view>

namespace kr7314 {

// `address` as it is to be fetched, for a service reached at `serviceBase`.
// Upgraded to https when the service base is https and the address is http
// on the same host (compared without regard to case) with the service's own
// port, kept then, or with none or 80, which becomes https's default. Any
// other address is kept as given, another host's too.
std::string FetchAddress(std::string_view address, std::string_view serviceBase);

}  // namespace kr7314
