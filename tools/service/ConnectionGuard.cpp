#include "ConnectionGuard.h"

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "RequestStream.h"
#include "WorkerPool.h"

namespace kr7314svc {

namespace {

constexpr int kBacklog = 1024;
// Threads beyond the connections held, so that those refused for the caps
// are answered at once.
constexpr std::size_t kSpareThreads = 16;
// Open files besides the connections: the store, logs being written, files
// being sent.
constexpr rlim_t kOtherFiles = 256;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> ContentLength(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return std::nullopt;
  if (!req.has_header("Content-Length")) return 0;
  const std::string value = req.get_header_value("Content-Length");
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return length;
}

void RefuseBusy(RequestStream& stream) {
  static constexpr std::string_view kAnswer =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/octet-stream\r\n"
      "Content-Length: 22\r\nConnection: close\r\n\r\nE Too many connections";
  stream.write(kAnswer.data(), kAnswer.size());
}

}  // namespace

std::string AddressKey(std::string_view address) {
  const std::string text(address);
  in6_addr v6{};
  if (address.find(':') == std::string_view::npos || ::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text;
  static constexpr std::array<unsigned char, 12> kMapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  std::array<char, INET6_ADDRSTRLEN> out{};
  if (std::equal(kMapped.begin(), kMapped.end(), v6.s6_addr)) {
    in_addr v4{};
    std::memcpy(&v4, v6.s6_addr + 12, 4);
    return ::inet_ntop(AF_INET, &v4, out.data(), out.size()) ? std::string(out.data()) : text;
  }
  std::fill(v6.s6_addr + 8, v6.s6_addr + 16, 0);
  return ::inet_ntop(AF_INET6, &v6, out.data(), out.size()) ? std::string(out.data()) + "/64" : text;
}

std::string CallerAddress(const httplib::Request& req, const ServeLimits& limits) {
  const auto& proxies = limits.trustedProxies;
  if (std::find(proxies.begin(), proxies.end(), req.remote_addr) == proxies.end()) return req.remote_addr;
  // Only the proxy's own entry can be trusted: what the caller sent comes before it.
  if (req.has_header("X-Forwarded-For")) {
    const std::string value = req.get_header_value("X-Forwarded-For",
                                                   req.get_header_value_count("X-Forwarded-For") - 1);
    const std::string_view last = Trim(std::string_view(value).substr(value.rfind(',') + 1));
    if (!last.empty()) return std::string(last);
  }
  const std::string real = req.get_header_value("X-Real-IP");
  return real.empty() ? req.remote_addr : std::string(Trim(real));
}

ConnectionCounter::Slot::~Slot() {
  if (counter_) counter_->Release(key_);
}

ConnectionCounter::Slot ConnectionCounter::Admit(const std::string& address, const ServeLimits& limits) {
  const auto& proxies = limits.trustedProxies;
  const bool proxy = std::find(proxies.begin(), proxies.end(), address) != proxies.end();
  const std::string key = proxy ? std::string() : AddressKey(address);
  std::lock_guard lock(mutex_);
  if (total_ >= limits.maxConnections) return {};
  if (!proxy) {
    std::size_t& count = perAddress_[key];
    if (count >= limits.maxConnectionsPerAddress) return {};
    ++count;
  }
  ++total_;
  return Slot(this, proxy ? std::string() : key);
}

void ConnectionCounter::Release(const std::string& key) {
  std::lock_guard lock(mutex_);
  --total_;
  if (key.empty()) return;
  const auto found = perAddress_.find(key);
  if (found != perAddress_.end() && --found->second == 0) perAddress_.erase(found);
}

GuardedServer::GuardedServer() {
  // httplib owns the queue it is handed and deletes it when it stops listening.
  new_task_queue = [this] { return std::make_unique<WorkerPool>(limits_.maxConnections + kSpareThreads).release(); };
}

void GuardedServer::PrepareListening() {
  const socket_t sock = svr_sock_;
  if (sock != INVALID_SOCKET) ::listen(sock, kBacklog);
  // The usual soft limit (1024) is below the default cap; the hard one rarely is.
  rlimit files{};
  const rlim_t wanted = limits_.maxConnections + kOtherFiles;
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= wanted) return;
  files.rlim_cur = std::min(wanted, files.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < wanted)
    std::fprintf(stderr, "open files limited to %llu: fewer connections than --max-connections can be held\n",
                 static_cast<unsigned long long>(files.rlim_cur));
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  using Clock = RequestStream::Clock;
  const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
  const auto writeTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_));
  RequestStream stream(sock, writeTimeout, stopping);
  std::string peer;
  int port = 0;
  stream.get_remote_ip_and_port(peer, port);
  const ConnectionCounter::Slot slot = counter_.Admit(peer, limits_);
  if (!slot) {
    RefuseBusy(stream);
    stream.Close();
    return false;
  }
  // The first request's time runs from the connection's start: a caller that
  // connects and sends nothing is cut off like one that sends too slowly.
  auto start = Clock::now();
  bool served = true;
  for (std::size_t count = keep_alive_max_count_; count > 0 && !stopping(); --count) {
    if (count != keep_alive_max_count_) {
      if (!stream.WaitForRequest(std::chrono::seconds(keep_alive_timeout_sec_))) break;
      start = Clock::now();
    }
    stream.BeginRequest(start + limits_.requestTimeout, limits_.maxHeaderBytes);
    bool closed = false;
    served = process_request(stream, count == 1, closed, [&](httplib::Request& req) {
      const auto length = ContentLength(req);
      const auto rate = std::max<std::uint64_t>(limits_.minUploadRate, 1);
      const auto extra = std::chrono::seconds(length ? *length / rate : 0);
      stream.BeginBody(length, start + limits_.requestTimeout + extra);
    });
    if (!served || closed || !stream.Reusable()) break;
  }
  stream.Close();
  return served;
}

}  // namespace kr7314svc
