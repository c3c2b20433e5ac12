// Which addresses of the service's answers are taken over https.
#include <gtest/gtest.h>

#include <string>

#include "service/OwnAddress.h"

namespace kr7314 {

namespace {

TEST(OwnAddress, HttpOnTheServicesOwnHostIsNeverFetchedBelowHttps) {
  const struct {
    std::string service;
    std::string address;
    std::string fetched;
  } cases[] = {
      // The service's own host: upgraded, the port kept when it is the service's.
      {"https://updates.example.com", "http://updates.example.com/client/kr7314",
       "https://updates.example.com/client/kr7314"},
      {"https://updates.example.com", "http://UPDATES.Example.COM/manuals/en.pdf",
       "https://UPDATES.Example.COM/manuals/en.pdf"},
      {"https://Updates.Example.com/kr", "hTTp://updates.example.com:80/kr/manuals/a.pdf?x=1#y",
       "https://updates.example.com/kr/manuals/a.pdf?x=1#y"},
      {"https://updates.example.com:8443", "http://updates.example.com:8443/client/kr7314",
       "https://updates.example.com:8443/client/kr7314"},
      {"https://updates.example.com", "http://updates.example.com:443/client/kr7314",
       "https://updates.example.com:443/client/kr7314"},
      {"https://updates.example.com:443", "http://updates.example.com/client/kr7314",
       "https://updates.example.com/client/kr7314"},
      {"https://[2001:db8::1]:8443", "http://[2001:DB8::1]:8443/m.pdf", "https://[2001:DB8::1]:8443/m.pdf"},
      {"https://updates.example.com", "http://updates.example.com", "https://updates.example.com"},
      // Another port of the host is another service: kept.
      {"https://updates.example.com", "http://updates.example.com:8080/client/kr7314",
       "http://updates.example.com:8080/client/kr7314"},
      {"https://updates.example.com:8443", "http://updates.example.com:9443/m.pdf",
       "http://updates.example.com:9443/m.pdf"},
      // Another host, however alike: kept as given.
      {"https://updates.example.com", "http://cdn.example.com/client/kr7314", "http://cdn.example.com/client/kr7314"},
      {"https://updates.example.com", "http://updates.example.com.evil.example/m.pdf",
       "http://updates.example.com.evil.example/m.pdf"},
      {"https://updates.example.com", "http://evil.example/@updates.example.com/m.pdf",
       "http://evil.example/@updates.example.com/m.pdf"},
      // Already https, or a plain-HTTP service: nothing to do.
      {"https://updates.example.com", "https://updates.example.com/m.pdf", "https://updates.example.com/m.pdf"},
      {"http://updates.example.com", "http://updates.example.com/m.pdf", "http://updates.example.com/m.pdf"},
      {"http://127.0.0.1:8314", "http://127.0.0.1:8314/client/kr7314", "http://127.0.0.1:8314/client/kr7314"},
      // Nothing an address could be parsed from: kept, and the download fails as it would.
      {"https://updates.example.com", "", ""},
      {"https://updates.example.com", "updates.example.com/m.pdf", "updates.example.com/m.pdf"},
      {"https://updates.example.com", "http://updates.example.com:8x/m.pdf", "http://updates.example.com:8x/m.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service + " " + c.address);
    EXPECT_EQ(FetchAddress(c.address, c.service), c.fetched);
  }
}

}  // namespace

}  // namespace kr7314
