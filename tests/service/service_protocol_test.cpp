/*
 * Checks how a service answer is sorted into a verdict by its leading bytes, and how the address
 * is cut out of an update answer, using plain strings and no server.
 */
#include <gtest/gtest.h>

#include <string>

#include "service/ServiceProtocol.h"

namespace kr7314 {

namespace {

using protocol::Verdict;

TEST(ServiceProtocol, VerdictFromTheFirstByte) {
  struct Case {
    std::string answer;
    Verdict verdict;
  };
  // The list answer is built with an explicit length of 2, because a plain literal would stop at
  // the NUL and become the one-byte "L", which is expected to be malformed.
  const Case cases[] = {
      {"Client Update: http://host/kr7314", Verdict::ClientUpdate},
      {"Client Update: http://", Verdict::ClientUpdate},
      {"Client Update: https://host/x", Verdict::Malformed},  // 'C' without its whole prefix
      {"Client update: http://host/x", Verdict::Malformed},
      {"Cx", Verdict::Malformed},
      {"Ix", Verdict::WrongCredentials},
      {std::string("L\0", 2), Verdict::FileList},
      {"Pending", Verdict::ConfirmationPending},
      {"Unregistered", Verdict::RegistrationRequired},
      {"Xyz", Verdict::Malformed},
      {"i?", Verdict::Malformed},  // letters are case sensitive
      {"I", Verdict::Malformed},    // too short, whatever the byte
      {"L", Verdict::Malformed},
      {"", Verdict::Malformed},
  };
  for (const auto& c : cases) EXPECT_EQ(protocol::ParseVerdict(c.answer), c.verdict) << c.answer;
  EXPECT_EQ(protocol::ClientUpdateAddress("Client Update: http://host/kr7314"), "http://host/kr7314");
}

}  // namespace

}  // namespace kr7314
