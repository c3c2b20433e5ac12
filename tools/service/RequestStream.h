#pragma once
// One accepted connection as httplib reads and writes it, with the budget of
// the request being read: its line and headers have a byte cap, and every
// read must come before the request's deadline, so a caller that sends a
// byte now and then is cut off in bounded time. Writes wait for a slow
// reader up to the write timeout. Every wait also ends when `stopping` says
// the service stops.
#include <httplib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace kr7314svc {

class RequestStream : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  RequestStream(int socket, std::chrono::milliseconds writeTimeout, std::function<bool()> stopping);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return socket_; }

  // A new request starts: its line and headers may take `headerBytes` and
  // must arrive by `deadline`.
  void BeginRequest(Clock::time_point deadline, std::size_t headerBytes);
  // The headers are in; the body has `length` bytes (none: unknown, so the
  // connection cannot carry another request) and must arrive by `deadline`.
  void BeginBody(std::optional<std::uint64_t> length, Clock::time_point deadline);
  // Waits up to `idle` for the next request's first byte.
  bool WaitForRequest(Clock::duration idle);

  bool TimedOut() const { return timedOut_; }
  // The request was read to the end of its body, within its deadline: the
  // next request starts at the next byte.
  bool Reusable() const;
  // Ends the connection. A body left unread is drained for a moment first,
  // so that the caller reads the answer before the close resets it.
  void Close();

 private:
  enum class Ready { Yes, Timeout, Failed };
  Ready Wait(short events, Clock::time_point until) const;

  int socket_;
  std::chrono::milliseconds writeTimeout_;
  std::function<bool()> stopping_;
  std::array<char, 4096> buffer_{};
  std::size_t bufferStart_ = 0;
  std::size_t bufferEnd_ = 0;
  Clock::time_point deadline_;
  bool inHeaders_ = false;
  std::size_t headerLeft_ = 0;
  std::optional<std::uint64_t> bodyLength_;
  std::uint64_t bodyRead_ = 0;
  bool timedOut_ = false;
  bool overflowed_ = false;  // more header bytes than allowed: refused, the rest unread
  bool failed_ = false;      // the connection broke or the service stops
};

}  // namespace kr7314svc
