#pragma once
// A scripted HTTP server for tests: listens on 127.0.0.1 on an ephemeral port,
// answers GET and POST per path with handlers the test sets (also while it
// runs), and records every request it receives, byte for byte.
#include <httplib.h>

#include "base/WinApiNames.h"  // httplib.h brings in <windows.h> there

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kr7314 {

class LocalHttpServer {
 public:
  struct Part {  // one part of a multipart/form-data body
    std::string name;
    std::string filename;  // empty for a text part
    std::string contentType;
    std::string content;
  };

  struct Request {
    std::string method;
    std::string target;  // as on the request line: an absolute URL when sent to a proxy
    std::string path;    // target without its query, percent-decoded
    httplib::Headers headers;
    std::string body;         // raw body bytes (empty for a multipart body: see parts)
    std::vector<Part> parts;  // a multipart body's parts, in order

    std::string Header(const std::string& name) const;  // first value, or ""
    bool HasHeader(const std::string& name) const { return headers.count(name) != 0; }
    const Part* FindPart(std::string_view name) const;
  };

  using Handler = std::function<void(const Request&, httplib::Response&)>;

  LocalHttpServer();
  ~LocalHttpServer();  // stops the server and joins its thread
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int Port() const { return m_port; }
  std::string BaseUrl() const;                     // "http://127.0.0.1:PORT"
  std::string Url(std::string_view path) const;    // BaseUrl() + path
  std::wstring WideUrl(std::string_view path) const;

  // Handlers by exact path (without query); a path without one answers 404.
  LocalHttpServer& Get(const std::string& path, Handler handler);
  LocalHttpServer& Post(const std::string& path, Handler handler);

  std::vector<Request> Requests() const;
  std::size_t RequestCount() const;
  // Waits until at least `count` requests were received; false on time-out.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  void ClearRequests();

  // Ready-made handlers.
  static Handler Reply(std::string body, std::string contentType = "text/plain");
  // Announces `announcedLength` bytes, sends `head` (shorter), then sends
  // nothing more for `stallFor` (or until the server shuts down) and drops
  // the connection.
  Handler Stall(std::string head, std::size_t announcedLength, std::chrono::milliseconds stallFor);
  // Sends `body` (its length announced) `piece` bytes at a time, one piece
  // every `every` (or at once when the server shuts down): a slow link.
  Handler Trickle(std::string body, std::size_t piece, std::chrono::milliseconds every);
  // Answers as `then` does, but only after `delay` (or at once when the
  // server shuts down): a service that is slow to answer.
  Handler After(std::chrono::milliseconds delay, Handler then);
  // Sends `head`, then filler without end and without a length (chunked)
  // until the client goes or `limit` bytes went out.
  static Handler Endless(std::string head, std::uint64_t limit = std::uint64_t{4} << 30);

 private:
  void Dispatch(const std::string& method, Request request, httplib::Response& res);
  static Request Capture(const httplib::Request& req);

  httplib::Server m_server;
  int m_port = -1;
  std::thread m_thread;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;  // new requests; shutting down
  std::map<std::string, Handler> m_get;
  std::map<std::string, Handler> m_post;
  std::vector<Request> m_requests;
  bool m_stopping = false;
};

}  // namespace kr7314
