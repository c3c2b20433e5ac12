#pragma once
// The HTTP server with the service's own hold on each connection: a cap on
// the connections held at once and on those from one address, a deadline for
// each request's headers and body (RequestStream.h), and enough threads for
// every connection it holds (WorkerPool.h). httplib still parses requests and
// routes them; only the accepted socket's life is taken over here.
#include <httplib.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "ServeLimits.h"

namespace kr7314svc {

// The key callers are counted by: an IPv4 address as it is (an IPv4-mapped
// IPv6 one as its IPv4 form), an IPv6 one by its /64, which one site holds.
std::string AddressKey(std::string_view address);

// Whose request it is: the peer, or, when the peer is a trusted proxy, the
// last address it appended to X-Forwarded-For (else its X-Real-IP).
std::string CallerAddress(const httplib::Request& req, const ServeLimits& limits);

// Counts the connections held, in all and per address.
class ConnectionCounter {
 public:
  class Slot {
   public:
    Slot() = default;
    Slot(ConnectionCounter* counter, std::string key) : counter_(counter), key_(std::move(key)) {}
    ~Slot();
    Slot(Slot&& other) noexcept : counter_(other.counter_), key_(std::move(other.key_)) { other.counter_ = nullptr; }
    Slot& operator=(Slot&&) = delete;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    explicit operator bool() const { return counter_ != nullptr; }

   private:
    ConnectionCounter* counter_ = nullptr;
    std::string key_;
  };

  // A slot for a connection from `address`, or an empty one when the caps
  // are reached; a trusted proxy counts only towards the total.
  Slot Admit(const std::string& address, const ServeLimits& limits);

 private:
  void Release(const std::string& key);

  std::mutex mutex_;
  std::size_t total_ = 0;
  std::map<std::string, std::size_t, std::less<>> perAddress_;
};

class GuardedServer : public httplib::Server {
 public:
  GuardedServer();
  // Before listening.
  void SetLimits(const ServeLimits& limits) { limits_ = limits; }
  const ServeLimits& Limits() const { return limits_; }
  // After binding: a longer queue of connections not yet accepted than
  // httplib's, so that a burst of callers is not turned away by the kernel,
  // and room among the open files for every connection the cap lets in.
  void PrepareListening();

 private:
  bool process_and_close_socket(socket_t sock) override;

  ServeLimits limits_;
  ConnectionCounter counter_;
};

}  // namespace kr7314svc
