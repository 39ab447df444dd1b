// Loading from a URL against servers of the test's own on 127.0.0.1: what
// goes on the wire (port, path, credentials to the right party), what comes
// back (bytes, type), and every way a transfer fails: status, cap, stall,
// abort, an untrusted certificate.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "imaging/formats/pngfilt.h"
#include "imaging/io/varadivio.h"
#include "imaging/io/varadivio/internal.h"
#include "tests/imaging/io/varadivio/fixtures.h"
#include "tests/imaging/io/varadivio/loopback_server.h"

namespace {

using namespace vep::test::io;

const std::string kSecret = "s3cret", kProxySecret = "pr0xy";

std::string base64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(in[i])) << 16;
    if (i + 1 < in.size()) v |= uint32_t(uint8_t(in[i + 1])) << 8;
    if (i + 2 < in.size()) v |= uint8_t(in[i + 2]);
    out += t[(v >> 18) & 63];
    out += t[(v >> 12) & 63];
    out += i + 1 < in.size() ? t[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? t[v & 63] : '=';
  }
  return out;
}

std::string header(const std::string& request, const std::string& name) {
  const size_t at = request.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const size_t start = at + name.size() + 4;
  return request.substr(start, request.find("\r\n", start) - start);
}

// Requests seen by a server, in order.
struct Requests {
  std::mutex mutex;
  std::vector<std::string> seen;
  void add(const std::string& r) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(r);
  }
  std::string last() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.empty() ? "" : seen.back();
  }
};

std::string response(int status, const std::string& body, const std::string& extra = "Content-Type: image/png\r\n") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

struct Limits {
  ie::URLSettings saved = ie::urlSettings;
  ~Limits() { ie::urlSettings = saved; }
};

struct Download {
  bool ok = false;
  std::string bytes, ext;
  int progressCalls = 0;
};

Download download(const std::string& url, const std::string& proxy = "", bool abortAtFirstProgress = false) {
  Download d;
  TMemoryStream dest;
  bool aborting = false;
  TIEProgressEvent progress = [&](TObject*, int) {
    ++d.progressCalls;
    if (abortAtFirstProgress) aborting = true;
  };
  d.ok = IEDownloadURL(url, dest, proxy, proxy.empty() ? "" : "proxyuser", proxy.empty() ? "" : kProxySecret,
                       progress, nullptr, &aborting, d.ext);
  d.bytes.assign(reinterpret_cast<const char*>(dest.Memory()), size_t(dest.Size()));
  return d;
}

TEST(URLParse, PartsPortsAndRefusals) {
  const struct {
    const char* url;
    bool ok;
    const char *host, *user, *password, *path;
    int port;
  } kCases[] = {
      {"http://user:s3cret@example.org:8080/dir/file.jpg", true, "example.org", "user", "s3cret", "/dir/file.jpg", 8080},
      {"HTTPS://example.org/a.png", true, "example.org", "", "", "/a.png", 443},
      {"ftp://files.example.org/dir/f.jpg", true, "files.example.org", "", "", "/dir/f.jpg", 21},
      {"http://example.org:eighty/x", true, "example.org", "", "", "/x", 80},
      {"https://example.org:99999/x", true, "example.org", "", "", "/x", 80},
      {"http://a:b@c@example.org/x", true, "example.org", "a", "b@c", "/x", 80},
      {"http://example.org", false, "", "", "", "", 0},
      {"http://user@example.org/x", false, "", "", "", "", 0},
      {"gopher://example.org/x", false, "", "", "", "", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    ie::detail::ParsedURL u;
    ASSERT_EQ(ie::detail::parseURL(c.url, u), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.user, c.user);
    EXPECT_EQ(u.password, c.password);
    EXPECT_EQ(u.path, c.path);
    EXPECT_EQ(u.port, c.port);
  }
}

TEST(URLDownload, HttpSendsTheRequestAndKeepsTheBytes) {
  Requests requests;
  const std::string body(3000, 'x');
  LoopbackServer server([&](Connection& c) {
    const std::string r = c.readUntil("\r\n\r\n");
    requests.add(r);
    if (r.rfind("GET /moved ", 0) == 0)
      c.send("HTTP/1.1 302 Found\r\nLocation: /dir/file.jpg\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    else
      c.send(response(200, body));
  });
  const std::string base = "http://user:" + kSecret + "@127.0.0.1:" + std::to_string(server.port());
  Download d = download(base + "/dir/file.jpg");
  ASSERT_TRUE(d.ok) << ie::detail::urlFailure();
  EXPECT_EQ(d.bytes, body);
  EXPECT_EQ(d.ext, "png");
  EXPECT_GE(d.progressCalls, 1);
  const std::string r = requests.last();
  EXPECT_EQ(r.substr(0, r.find("\r\n")), "GET /dir/file.jpg HTTP/1.1");
  EXPECT_EQ(header(r, "Authorization"), "Basic " + base64("user:" + kSecret));
  EXPECT_EQ(header(r, "Proxy-Authorization"), "");
  // A redirect on the same server is followed.
  d = download(base + "/moved");
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.bytes, body);
}

TEST(URLDownload, FailuresAreReportedAndNameNoPassword) {
  Limits limits;
  ie::urlSettings.stallSeconds = 1;
  ie::urlSettings.maxBytes = 1000;
  LoopbackServer server([&](Connection& c) {
    const std::string r = c.readUntil("\r\n\r\n");
    if (r.rfind("GET /missing ", 0) == 0) {
      c.send(response(404, "gone"));
    } else if (r.rfind("GET /large ", 0) == 0) {
      c.send(response(200, std::string(5000, 'L')));
    } else if (r.rfind("GET /growing ", 0) == 0) {
      // No length announced: the cap counts the bytes as they come.
      c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      for (int i = 0; i < 50; ++i) c.send(std::string(100, 'G'));
    } else if (r.rfind("GET /stalled ", 0) == 0) {
      // The headers, then nothing: no byte of the body ever comes.
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n");
      c.stall();
    } else {
      c.send(response(200, std::string(900, 'A')));
    }
  });
  const std::string base = "http://user:" + kSecret + "@127.0.0.1:" + std::to_string(server.port());
  const struct {
    const char* name;
    std::string url;
    bool abort;
  } kCases[] = {
      {"404", base + "/missing", false},
      {"larger than the cap", base + "/large", false},
      {"growing past the cap", base + "/growing", false},
      {"stalled", base + "/stalled", false},
      {"aborted", base + "/abort", true},
      {"nothing listening", "http://user:" + kSecret + "@127.0.0.1:1/x", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Download d = download(c.url, "", c.abort);
    EXPECT_FALSE(d.ok);
    EXPECT_FALSE(ie::detail::urlFailure().empty());
    EXPECT_EQ(ie::detail::urlFailure().find(kSecret), std::string::npos) << ie::detail::urlFailure();
  }
}

TEST(URLDownload, ProxyCredentialsGoToTheProxyOnly) {
  Requests requests;
  LoopbackServer proxy([&](Connection& c) {
    requests.add(c.readUntil("\r\n\r\n"));
    c.send(response(200, "via proxy"));
  });
  const Download d = download("http://user:" + kSecret + "@origin.invalid:8080/dir/file.jpg",
                              "127.0.0.1:" + std::to_string(proxy.port()));
  ASSERT_TRUE(d.ok) << ie::detail::urlFailure();
  EXPECT_EQ(d.bytes, "via proxy");
  const std::string r = requests.last();
  EXPECT_EQ(r.substr(0, r.find("\r\n")), "GET http://origin.invalid:8080/dir/file.jpg HTTP/1.1");
  EXPECT_EQ(header(r, "Proxy-Authorization"), "Basic " + base64("proxyuser:" + kProxySecret));
  EXPECT_EQ(header(r, "Authorization"), "Basic " + base64("user:" + kSecret)) << "the URL's own for the origin";
}

TEST(URLDownload, FtpOpensThePathBelowTheLoginFolder) {
  Requests commands;
  const std::string data = "ftp picture bytes";
  LoopbackServer server([&](Connection& c) {
    c.send("220 ready\r\n");
    int passive = -1;
    for (;;) {
      const std::string line = c.readUntil("\r\n");
      if (line.empty()) break;
      const std::string cmd = line.substr(0, line.size() - 2);
      commands.add(cmd);
      const std::string verb = cmd.substr(0, cmd.find(' '));
      const std::string arg = cmd.find(' ') == std::string::npos ? "" : cmd.substr(cmd.find(' ') + 1);
      if (verb == "USER") c.send("331 password\r\n");
      else if (verb == "PASS") c.send(arg == kSecret ? "230 in\r\n" : "530 no\r\n");
      else if (verb == "PWD") c.send("257 \"/home\"\r\n");
      else if (verb == "TYPE") c.send("200 ok\r\n");
      else if (verb == "SIZE") c.send(arg == "dir/file.jpg" ? "213 " + std::to_string(data.size()) + "\r\n" : "550 no\r\n");
      else if (verb == "EPSV") {
        int port = 0;
        passive = listenLoopback(port);
        c.send("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n");
      } else if (verb == "RETR") {
        if (arg != "dir/file.jpg" || passive < 0) {
          c.send("550 no such file\r\n");
          continue;
        }
        c.send("150 sending\r\n");
        const int fd = acceptOne(passive, c.stopping());
        if (fd >= 0) {
          Connection dataConnection(fd, c.stopping());
          dataConnection.send(data);
          ::close(fd);
        }
        c.send("226 done\r\n");
      } else if (verb == "QUIT") {
        c.send("221 bye\r\n");
        break;
      } else {
        c.send("502 not here\r\n");
      }
    }
    if (passive >= 0) ::close(passive);
  });
  const std::string base = "ftp://user:" + kSecret + "@127.0.0.1:" + std::to_string(server.port());
  Download d = download(base + "/dir/file.jpg");
  ASSERT_TRUE(d.ok) << ie::detail::urlFailure();
  EXPECT_EQ(d.bytes, data);
  EXPECT_EQ(d.ext, "jpg");
  EXPECT_EQ(d.progressCalls, 0) << "an FTP file is read without a total";
  {
    std::lock_guard<std::mutex> lock(commands.mutex);
    EXPECT_NE(std::find(commands.seen.begin(), commands.seen.end(), "USER user"), commands.seen.end());
    EXPECT_NE(std::find(commands.seen.begin(), commands.seen.end(), "RETR dir/file.jpg"), commands.seen.end());
  }
  d = download(base + "/dir/other.jpg");
  EXPECT_FALSE(d.ok);
}

// ---------------------------------------------------------------------------
// HTTPS: python's server with a certificate of a test CA made here.

struct Child {
  pid_t pid = -1;
  int port = 0;
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

bool run(const std::string& cmd) { return std::system((cmd + " > /dev/null 2>&1").c_str()) == 0; }

TEST(URLDownload, HttpsTrustsOnlyWhatItIsToldTo) {
  if (!run("command -v openssl") || !run("command -v python3")) GTEST_SKIP() << "openssl or python3 is missing";
  TempFolder dir;
  const std::string d = dir.path + "/";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  ASSERT_TRUE(run("openssl req -x509" + ec + " -keyout " + d + "ca.key -out " + d + "ca.pem -days 1 -subj /CN=VepTestCA"));
  ASSERT_TRUE(run("openssl req" + ec + " -keyout " + d + "srv.key -out " + d + "srv.csr -subj /CN=127.0.0.1"));
  dir.write("ext.cnf", bytesOf("subjectAltName=IP:127.0.0.1,DNS:localhost\n"));
  ASSERT_TRUE(run("openssl x509 -req -in " + d + "srv.csr -CA " + d + "ca.pem -CAkey " + d + "ca.key -CAcreateserial -out " +
                  d + "srv.pem -days 1 -extfile " + d + "ext.cnf"));
  dir.write("body", bytesOf("secure bytes"));
  dir.write("server.py", bytesOf(R"(import sys, ssl, http.server
body = open(sys.argv[3], 'rb').read()
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header('Content-Type', 'image/jpeg')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
c.load_cert_chain(sys.argv[1], sys.argv[2])
s.socket = c.wrap_socket(s.socket, server_side=True)
print(s.server_address[1], flush=True)
s.serve_forever()
)"));
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  Child server;
  server.pid = ::fork();
  if (server.pid == 0) {
    ::dup2(out[1], 1);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);
    ::execlp("python3", "python3", (d + "server.py").c_str(), (d + "srv.pem").c_str(), (d + "srv.key").c_str(),
             (d + "body").c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* f = ::fdopen(out[0], "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fscanf(f, "%d", &server.port), 1);
  std::fclose(f);

  Limits limits;
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port) + "/pic.jpg";
  ie::urlSettings.caFile.clear();
  EXPECT_FALSE(download(url).ok) << "a certificate of an unknown CA is refused";
  ie::urlSettings.caFile = d + "ca.pem";
  const Download ok = download(url);
  ASSERT_TRUE(ok.ok) << ie::detail::urlFailure();
  EXPECT_EQ(ok.bytes, "secure bytes");
  EXPECT_EQ(ok.ext, "jpeg");
}

// ---------------------------------------------------------------------------
// The component's side

TEST(URLDownload, TheComponentLoadsByContentAndReportsFailures) {
  TIEBitmap picture(4, 3, ie24RGB);
  picture.Fill(0);
  TIOParamsVals pngParams(nullptr);
  TMemoryStream png;
  bool failed = false;
  TIEProgressContext context;
  context.AbortFlag = &failed;
  IEWritePNG(png, &picture, pngParams, context, nullptr);
  ASSERT_FALSE(failed);
  const std::string body(reinterpret_cast<const char*>(png.Memory()), size_t(png.Size()));
  LoopbackServer server([&](Connection& c) {
    const std::string r = c.readUntil("\r\n\r\n");
    c.send(r.rfind("GET /pic.png ", 0) == 0 ? response(200, body) : response(404, "no"));
  });
  TVaradIvIO io(nullptr);
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { ++finished; };
  io.Aborting = true;  // from an earlier failure: a new load starts afresh
  io.LoadFromFile("HTTP://127.0.0.1:" + std::to_string(server.port()) + "/pic.png");
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.IEBitmap->GetWidth(), 4);
  EXPECT_EQ(io.Params->FileType, 8);
  finished = 0;
  io.LoadFromFile(server.url("/nothing.png"));
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 1);
}

}  // namespace
