#include "tests/support/LocalHttpServer.h"

#include <algorithm>

#include <stdexcept>

namespace kr7314 {

// httplib compares header names without regard to case. A missing header and an empty one both
// give ""; HasHeader tells them apart.
std::string LocalHttpServer::Request::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// Gives the first of several parts with the same name. The pointer leads into `parts`, so it is
// good only while this Request lives and its parts are not changed.
const LocalHttpServer::Part* LocalHttpServer::Request::FindPart(std::string_view name) const {
  for (const Part& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

LocalHttpServer::LocalHttpServer() {
  // Idle keep-alive connections hold up shutdown for this long.
  m_server.set_keep_alive_timeout(1);
  // A handler answers a Range itself: httplib would cut every answer to it
  // after the handler, 206 or not.
  m_server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    const_cast<httplib::Request&>(req).ranges.clear();  // the server's own request object
    return httplib::Server::HandlerResponse::Unhandled;
  });
  m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Dispatch("GET", Capture(req), res);
  });
  // A content reader takes the body raw: the plain handler would refuse form
  // bodies above 8 KiB and would not keep the multipart parts in order.
  m_server.Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) {
    Request r = Capture(req);
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& file) {
            r.parts.push_back({file.name, file.filename, file.content_type, {}});
            return true;
          },
          [&](const char* data, std::size_t n) {
            if (!r.parts.empty()) r.parts.back().content.append(data, n);
            return true;
          });
    } else {
      reader([&](const char* data, std::size_t n) {
        r.body.append(data, n);
        return true;
      });
    }
    Dispatch("POST", std::move(r), res);
  });
  m_port = m_server.bind_to_any_port("127.0.0.1");
  if (m_port <= 0) throw std::runtime_error("LocalHttpServer: cannot bind 127.0.0.1");
  m_thread = std::thread([this] { m_server.listen_after_bind(); });
  // stop() does nothing to a server that is not running yet, so a server
  // destroyed right away would never end: wait until it runs (bounded).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!m_server.is_running()) {
    m_server.stop();
    m_thread.join();  // listen_after_bind has returned: it failed
    throw std::runtime_error("LocalHttpServer: cannot listen on 127.0.0.1");
  }
}

LocalHttpServer::~LocalHttpServer() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  // Handlers asleep in Stall, Trickle or After must wake before the join, which would otherwise
  // last as long as their waits.
  m_cv.notify_all();
  m_server.stop();
  m_thread.join();
}

std::string LocalHttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::string LocalHttpServer::Url(std::string_view path) const { return BaseUrl() + std::string(path); }

std::wstring LocalHttpServer::WideUrl(std::string_view path) const {
  const std::string url = Url(path);
  return std::wstring(url.begin(), url.end());  // ASCII by construction of the tests
}

LocalHttpServer& LocalHttpServer::Get(const std::string& path, Handler handler) {
  std::lock_guard lock(m_mutex);
  // Setting a path again replaces its handler; a request already dispatched keeps the copy it
  // took.
  m_get[path] = std::move(handler);
  return *this;
}

LocalHttpServer& LocalHttpServer::Post(const std::string& path, Handler handler) {
  std::lock_guard lock(m_mutex);
  m_post[path] = std::move(handler);
  return *this;
}

LocalHttpServer::Request LocalHttpServer::Capture(const httplib::Request& req) {
  Request r;
  r.method = req.method;
  r.target = req.target;
  r.path = req.path;
  r.headers = req.headers;
  return r;
}

// The handler is copied under the lock but called without it: After locks m_mutex itself, and a
// std::mutex locked twice by one thread can deadlock.
void LocalHttpServer::Dispatch(const std::string& method, Request request, httplib::Response& res) {
  Handler handler;
  {
    std::lock_guard lock(m_mutex);
    const auto& table = method == "GET" ? m_get : m_post;
    auto it = table.find(request.path);
    if (it != table.end()) handler = it->second;
    // Logged before the answer, so a client that has its response can count on finding the request
    // in Requests().
    m_requests.push_back(request);
  }
  m_cv.notify_all();
  if (handler) {
    handler(request, res);
  } else {
    res.status = 404;
  }
}

std::vector<LocalHttpServer::Request> LocalHttpServer::Requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

std::size_t LocalHttpServer::RequestCount() const {
  std::lock_guard lock(m_mutex);
  return m_requests.size();
}

bool LocalHttpServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  // Counts what is in the log now, so requests removed by ClearRequests no longer count.
  return m_cv.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

void LocalHttpServer::ClearRequests() {
  std::lock_guard lock(m_mutex);
  m_requests.clear();
}

LocalHttpServer::Handler LocalHttpServer::Reply(std::string body, std::string contentType) {
  return [body = std::move(body), contentType = std::move(contentType)](const Request&,
                                                                         httplib::Response& res) {
    res.set_content(body, contentType);
  };
}

LocalHttpServer::Handler LocalHttpServer::Endless(std::string head, std::uint64_t limit) {
  return [head = std::move(head), limit](const Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [head, limit](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset == 0 && !head.empty()) return sink.write(head.data(), head.size());
                                       // The limit is checked between writes, so the last block
                                       // may pass it. With a 10-byte head and a limit of 65,536,
                                       // offsets run 0, 10, 65,546 and 65,546 bytes go out.
                                       if (offset >= limit) return false;
                                       static const std::string filler(64 * 1024, 'z');
                                       return sink.write(filler.data(), filler.size());
                                     });
  };
}

LocalHttpServer::Handler LocalHttpServer::Stall(std::string head, std::size_t announcedLength,
                                                std::chrono::milliseconds stallFor) {
  return [this, head = std::move(head), announcedLength, stallFor](const Request&, httplib::Response& res) {
    res.set_content_provider(
        announcedLength, "application/octet-stream",
        [this, head, stallFor](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          // httplib calls again until the announced length is reached. With a 10-byte head and 100
          // announced, the call at offset 0 sends the head and the one at 10 stalls. A head as
          // long as the announcement would complete the body and never stall.
          if (offset < head.size()) {
            return sink.write(head.data() + offset, head.size() - offset);
          }
          std::unique_lock lock(m_mutex);
          m_cv.wait_for(lock, stallFor, [&] { return m_stopping; });
          return false;  // drop the connection with the body incomplete
        });
  };
}

LocalHttpServer::Handler LocalHttpServer::Trickle(std::string body, std::size_t piece,
                                                  std::chrono::milliseconds every) {
  return [this, body = std::move(body), piece, every](const Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/octet-stream",
                             [this, body, piece, every](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // The first piece goes out without a wait. A 10-byte body with
                               // `piece` 4 is sent as 4, 4 and 2 bytes, with a wait before the
                               // second and third. `piece` must be above 0, or the offset would
                               // never advance.
                               if (offset > 0) {
                                 std::unique_lock lock(m_mutex);
                                 // True means shutdown, not time-out: the body is then cut short
                                 // instead of being sent to its end.
                                 if (m_cv.wait_for(lock, every, [&] { return m_stopping; })) return false;
                               }
                               return sink.write(body.data() + offset, std::min(piece, body.size() - offset));
                             });
  };
}

LocalHttpServer::Handler LocalHttpServer::After(std::chrono::milliseconds delay, Handler then) {
  return [this, delay, then = std::move(then)](const Request& req, httplib::Response& res) {
    {
      std::unique_lock lock(m_mutex);
      // Nothing of the response has been sent yet during this wait, unlike in Stall. The lock ends
      // with the block because `then` may lock m_mutex too.
      m_cv.wait_for(lock, delay, [&] { return m_stopping; });
    }
    then(req, res);
  };
}

}  // namespace kr7314
