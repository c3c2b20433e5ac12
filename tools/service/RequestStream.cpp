/*
 * Feeds an HTTP parser from one socket while holding each request to a byte cap and a deadline.
 * For each request the caller runs WaitForRequest, BeginRequest, the header reads, BeginBody and
 * the body reads, then asks Reusable whether another may follow; Close ends the connection. All
 * reads share one buffer, which may already hold the start of the next request. Once a read has
 * timed out, failed or passed the header cap, the stream refuses all later reads.
 */
#include "RequestStream.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kr7314svc {

namespace {

// Waits are cut into slices so that a stopping service is seen soon.
constexpr auto kSlice = std::chrono::milliseconds(200);
// What a closing connection drains of a body it did not read.
constexpr auto kLinger = std::chrono::seconds(2);
// Checked before each read, so the last one may pass this 1 MiB by less than a buffer.
constexpr std::uint64_t kLingerBytes = 1u << 20;

// Leaves `ip` and `port` as they were on failure. The numeric flags keep getnameinfo from asking a
// name server.
void AddressOf(int socket, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(socket, raw, &length) : ::getsockname(socket, raw, &length)) != 0) return;
  std::array<char, NI_MAXHOST> host{};
  std::array<char, NI_MAXSERV> service{};
  if (::getnameinfo(raw, length, host.data(), host.size(), service.data(), service.size(),
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return;
  ip = host.data();
  port = std::atoi(service.data());
}

}  // namespace

RequestStream::RequestStream(int socket, std::chrono::milliseconds writeTimeout, std::function<bool()> stopping)
    : socket_(socket), writeTimeout_(writeTimeout), stopping_(std::move(stopping)) {}

// Asks `stopping_` before each slice: a wait of 500 ms polls for 200, 200 and 100 ms.
RequestStream::Ready RequestStream::Wait(short events, Clock::time_point until) const {
  while (true) {
    if (stopping_ && stopping_()) return Ready::Failed;
    const auto now = Clock::now();
    if (now >= until) return Ready::Timeout;
    const auto slice = std::min<Clock::duration>(until - now, kSlice);
    pollfd fd{socket_, events, 0};
    // Rounded up, since a remainder below 1 ms would otherwise become 0 and make the loop spin
    // until the deadline.
    const int n = ::poll(&fd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Ready::Failed;
    // A hang-up or error counts as ready, so that the following recv or send reports it.
    if (n > 0) return (fd.revents & (events | POLLHUP | POLLERR)) ? Ready::Yes : Ready::Failed;
  }
}

bool RequestStream::is_readable() const {
  return bufferStart_ < bufferEnd_ || Wait(POLLIN, Clock::now() + std::chrono::milliseconds(1)) == Ready::Yes;
}

bool RequestStream::is_writable() const { return Wait(POLLOUT, Clock::now() + writeTimeout_) == Ready::Yes; }

ssize_t RequestStream::read(char* ptr, std::size_t size) {
  if (failed_ || timedOut_ || overflowed_) return -1;
  if (inHeaders_) {
    if (headerLeft_ == 0) {
      overflowed_ = true;  // headers beyond the cap: the request is refused
      return -1;
    }
    size = std::min(size, headerLeft_);
  }
  // Refilled only when empty, so bytes received beyond the headers stay for the body or the next
  // request.
  if (bufferStart_ == bufferEnd_) {
    switch (Wait(POLLIN, deadline_)) {
      case Ready::Yes:
        break;
      case Ready::Timeout:
        timedOut_ = true;
        return -1;
      case Ready::Failed:
        failed_ = true;
        return -1;
    }
    ssize_t n;
    do {
      n = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
    } while (n < 0 && errno == EINTR);
    // An orderly end by the peer returns 0 this once; later reads return -1.
    if (n <= 0) {
      failed_ = true;
      return n < 0 ? -1 : 0;
    }
    bufferStart_ = 0;
    bufferEnd_ = static_cast<std::size_t>(n);
  }
  const std::size_t taken = std::min(size, bufferEnd_ - bufferStart_);
  std::memcpy(ptr, buffer_.data() + bufferStart_, taken);
  bufferStart_ += taken;
  // Counted when handed out, not when received, because one recv can bring headers and body
  // together.
  if (inHeaders_)
    headerLeft_ -= taken;
  else
    bodyRead_ += taken;
  return static_cast<ssize_t>(taken);
}

// May send less than `size`, and the caller goes on from the returned count. The timeout starts
// anew with each call. MSG_NOSIGNAL turns a broken connection into an error instead of a SIGPIPE.
ssize_t RequestStream::write(const char* ptr, std::size_t size) {
  if (Wait(POLLOUT, Clock::now() + writeTimeout_) != Ready::Yes) return -1;
  ssize_t n;
  do {
    n = ::send(socket_, ptr, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

void RequestStream::get_remote_ip_and_port(std::string& ip, int& port) const { AddressOf(socket_, true, ip, port); }
void RequestStream::get_local_ip_and_port(std::string& ip, int& port) const { AddressOf(socket_, false, ip, port); }

void RequestStream::BeginRequest(Clock::time_point deadline, std::size_t headerBytes) {
  deadline_ = deadline;
  inHeaders_ = true;
  headerLeft_ = headerBytes;
  bodyLength_ = 0;
  bodyRead_ = 0;
}

void RequestStream::BeginBody(std::optional<std::uint64_t> length, Clock::time_point deadline) {
  inHeaders_ = false;
  bodyLength_ = length;
  bodyRead_ = 0;
  // The deadline only moves later: a body due before the headers were still gets the headers'
  // time.
  deadline_ = std::max(deadline_, deadline);
}

bool RequestStream::WaitForRequest(Clock::duration idle) {
  // Bytes already buffered would not show up in poll.
  if (bufferStart_ < bufferEnd_) return true;
  return Wait(POLLIN, Clock::now() + idle) == Ready::Yes;
}

bool RequestStream::Reusable() const {
  return !failed_ && !timedOut_ && !overflowed_ && !inHeaders_ && bodyLength_ && bodyRead_ >= *bodyLength_;
}

void RequestStream::Close() {
  // After a failure or timeout more waiting gains nothing, and a reusable stream has no body left
  // to drain.
  const bool drain = !failed_ && !timedOut_ && !Reusable();
  ::shutdown(socket_, SHUT_WR);
  if (drain) {
    const auto until = Clock::now() + kLinger;
    std::uint64_t drained = 0;
    while (drained < kLingerBytes && Wait(POLLIN, until) == Ready::Yes) {
      const ssize_t n = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
      if (n <= 0) break;
      drained += static_cast<std::uint64_t>(n);
    }
  }
  ::close(socket_);
  socket_ = -1;
}

}  // namespace kr7314svc
