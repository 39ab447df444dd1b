// Loading from a URL over libcurl: http, https and ftp (redirects among
// them too). Certificates and host names are always checked; a transfer
// that cannot connect in time, stalls, grows past the cap, is aborted or
// ends with a status other than success counts as failed. Passwords go to
// the library as settings, never inside a URL or a message.
//
// libcurl is loaded on the first transfer, not with the program: its chain
// of TLS, Kerberos and LDAP libraries would otherwise be loaded and set up at
// the start of every program of the library, most of which never open a URL.
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "imaging/core/ravovirov_helpers.h"
#include "imaging/io/varadivio/internal.h"

constinit void* IEWinInetModule = nullptr;

namespace {
// The libcurl calls this file makes, found in the library once it is loaded.
struct CurlApi {
  void (*global_cleanup)() = nullptr;
  CURL* (*easy_init)() = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  std::string failure;  // why it could not be loaded
  bool loaded() const { return failure.empty(); }
};

template <class F>
bool find(void* library, const char* name, F& f, std::string& failure) {
  f = reinterpret_cast<F>(dlsym(library, name));
  if (!f && failure.empty()) failure = std::string("libcurl has no ") + name;
  return f != nullptr;
}

// What IEWinInetModule holds once the download library is started, and
// whether libcurl has been loaded since.
constinit char gCurlLoader = 0;
std::atomic<bool> gCurlLoaded{false};

CurlApi loadCurl() {
  gCurlLoaded.store(true);
  CurlApi api;
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    api.failure = std::string("libcurl could not be loaded: ") + (why ? why : "unknown reason");
    return api;
  }
  // Kept loaded for the rest of the program, as a linked library would be.
  find(library, "curl_global_cleanup", api.global_cleanup, api.failure);
  find(library, "curl_easy_init", api.easy_init, api.failure);
  find(library, "curl_easy_cleanup", api.easy_cleanup, api.failure);
  find(library, "curl_easy_setopt", api.easy_setopt, api.failure);
  find(library, "curl_easy_perform", api.easy_perform, api.failure);
  find(library, "curl_easy_strerror", api.easy_strerror, api.failure);
  find(library, "curl_easy_getinfo", api.easy_getinfo, api.failure);
  return api;
}

const CurlApi& curlApi() {
  static const CurlApi api = loadCurl();
  return api;
}
}  // namespace

namespace ie {
URLSettings urlSettings;
}  // namespace ie

namespace ie::detail {

namespace {
[[gnu::format(printf, 1, 2)]] bool urlFail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FailureSlot::current().keepFormatted("", format, args);
  va_end(args);
  return false;
}
}  // namespace

const std::string& urlFailure() { return FailureSlot::current().text(); }

bool parseURL(const std::string& URL, ParsedURL& Out) {
  Out = ParsedURL{};
  Out.kind = IEGetURLTypeW(URL);
  static const char* const kPrefixes[] = {"", "http://", "https://", "ftp://"};
  if (Out.kind < 1 || Out.kind > 3) return urlFail("not an http, https or ftp address");
  const std::string rest = URL.substr(std::char_traits<char>::length(kPrefixes[Out.kind]));
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return urlFail("the address names no path");
  std::string hostPart = rest.substr(0, slash);
  Out.path = rest.substr(slash);
  // Credentials end at the last "@": the host cannot hold one, a password may.
  if (const size_t at = hostPart.rfind('@'); at != std::string::npos) {
    const size_t colon = hostPart.find(':');
    if (colon == std::string::npos || colon > at) return urlFail("the user name has no password");
    Out.user = hostPart.substr(0, colon);
    Out.password = hostPart.substr(colon + 1, at - colon - 1);
    hostPart = hostPart.substr(at + 1);
  }
  static const int kDefaultPorts[] = {0, 80, 443, 21};
  Out.port = kDefaultPorts[Out.kind];
  if (const size_t colon = hostPart.find(':'); colon != std::string::npos) {
    // A port that is not a number falls back to 80, whatever the scheme.
    const std::string text = hostPart.substr(colon + 1);
    long port = 0;
    bool number = !text.empty() && text.size() <= 5 &&
                  std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (number) port = std::stol(text);
    Out.port = number && port >= 1 && port <= 65535 ? int(port) : 80;
    hostPart = hostPart.substr(0, colon);
  }
  Out.host = hostPart;
  if (Out.host.empty()) return urlFail("the address names no host");
  return true;
}

}  // namespace ie::detail

void IELoadWinInet() {
  if (IEWinInetModule) return;
  // Started, not loaded: the first transfer loads libcurl, whose first
  // handle sets the library up.
  IEWinInetModule = &gCurlLoader;
}

void IEFreeWinInet() {
  if (!IEWinInetModule) return;
  if (gCurlLoaded.load()) {
    const CurlApi& api = curlApi();
    if (api.loaded()) api.global_cleanup();
  }
  IEWinInetModule = nullptr;
}

namespace {

using ie::detail::urlFail;

struct Transfer {
  TStream* dest = nullptr;
  const TIEProgressEvent* progress = nullptr;
  TObject* sender = nullptr;
  bool* aborting = nullptr;
  bool reportsProgress = false;  // only a length the server announced gives percentages
  CURL* curl = nullptr;
  int64_t received = 0;
  int64_t cap = 0;
  bool overCap = false;
  bool writeFailed = false;
};

bool abortingNow(const Transfer& t) { return t.aborting && *t.aborting; }

size_t onData(char* data, size_t, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (abortingNow(t)) return 0;
  // The cap counts what arrives, whatever the server announced.
  if (int64_t(n) > t.cap - t.received) {
    t.overCap = true;
    return 0;
  }
  try {
    if (t.dest->Write(data, int64_t(n)) != int64_t(n)) {
      t.writeFailed = true;
      return 0;
    }
  } catch (...) {
    t.writeFailed = true;
    return 0;
  }
  t.received += int64_t(n);
  curl_off_t total = -1;
  if (t.reportsProgress && *t.progress && curlApi().easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) == CURLE_OK && total > 0)
    (*t.progress)(t.sender, int(double(t.received) * (100.0 / double(total))));
  return abortingNow(t) ? 0 : n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return abortingNow(*static_cast<Transfer*>(user)) ? 1 : 0;
}

// A library message with the passwords taken out, should one ever echo them.
std::string withoutSecrets(std::string text, std::initializer_list<const std::string*> secrets) {
  for (const std::string* s : secrets) {
    if (s->empty()) continue;
    for (size_t at = text.find(*s); at != std::string::npos; at = text.find(*s, at)) text.replace(at, s->size(), "***");
  }
  return text;
}

// The one handle a transfer opens is closed by its owner on every way out of
// the download, a failing step or an exception included: nothing is left
// open for a separate routine to close.
struct CurlDeleter {
  void operator()(CURL* c) const { curlApi().easy_cleanup(c); }
};

}  // namespace

bool IEDownloadURL(const std::string& URL, TStream& Dest, const std::string& ProxyAddress,
                   const std::string& ProxyUser, const std::string& ProxyPassword, const TIEProgressEvent& Progress,
                   TObject* Sender, bool* Aborting, std::string& FileExt) {
  const ie::detail::FailureScope operation;
  FileExt.clear();
  ie::detail::ParsedURL url;
  if (!ie::detail::parseURL(URL, url)) return false;
  const CurlApi& api = curlApi();
  if (!api.loaded()) return urlFail("%s", api.failure.c_str());
  std::unique_ptr<CURL, CurlDeleter> curl(api.easy_init());
  if (!curl) return urlFail("no transfer could be set up");
  CURL* c = curl.get();

  static const char* const kSchemes[] = {"", "http", "https", "ftp"};
  // The password travels as a setting; the address the library parses has none.
  const std::string address =
      std::string(kSchemes[url.kind]) + "://" + url.host + ":" + std::to_string(url.port) + url.path;
  const ie::URLSettings& limits = ie::urlSettings;
  char errorText[CURL_ERROR_SIZE] = {};
  Transfer t;
  t.dest = &Dest;
  t.progress = &Progress;
  t.sender = Sender;
  t.aborting = Aborting;
  t.curl = c;
  // HTTP announces its length in the response; an FTP file is read without
  // a total, so its transfer reports no percentages.
  t.reportsProgress = url.kind != 3;
  t.cap = limits.maxBytes;

  curlApi().easy_setopt(c, CURLOPT_URL, address.c_str());
  curlApi().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  curlApi().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
  curlApi().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curlApi().easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curlApi().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curlApi().easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/4.*");
  curlApi().easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  curlApi().easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  curlApi().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curlApi().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!limits.caFile.empty()) curlApi().easy_setopt(c, CURLOPT_CAINFO, limits.caFile.c_str());
  curlApi().easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(std::max(limits.connectTimeoutSeconds, 1)));
  // A transfer that brings less than a byte a second for that long has stalled.
  curlApi().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curlApi().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(std::max(limits.stallSeconds, 1)));
  curlApi().easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBytes));
  // The path is opened as a whole below the login folder, as given.
  curlApi().easy_setopt(c, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
  curlApi().easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curlApi().easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
  curlApi().easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curlApi().easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curlApi().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curlApi().easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  if (!url.user.empty() || !url.password.empty()) {
    curlApi().easy_setopt(c, CURLOPT_USERNAME, url.user.c_str());
    curlApi().easy_setopt(c, CURLOPT_PASSWORD, url.password.c_str());
  }
  // Only the proxy the caller names: none from the environment.
  curlApi().easy_setopt(c, CURLOPT_PROXY, ProxyAddress.c_str());
  if (!ProxyAddress.empty() && (!ProxyUser.empty() || !ProxyPassword.empty())) {
    curlApi().easy_setopt(c, CURLOPT_PROXYUSERNAME, ProxyUser.c_str());
    curlApi().easy_setopt(c, CURLOPT_PROXYPASSWORD, ProxyPassword.c_str());
  }

  const CURLcode result = curlApi().easy_perform(c);
  // A transfer the caller stopped is not a download that ran: the bytes so
  // far are a cut file, and loading them would report it as a picture.
  if (abortingNow(t)) return urlFail("the transfer from %s was aborted", url.host.c_str());
  if (t.overCap || result == CURLE_FILESIZE_EXCEEDED)
    return urlFail("%s sends more than %lld bytes", url.host.c_str(), (long long)limits.maxBytes);
  if (t.writeFailed) return urlFail("the bytes from %s could not be kept", url.host.c_str());
  if (result != CURLE_OK) {
    const std::string why =
        withoutSecrets(errorText[0] ? errorText : curlApi().easy_strerror(result), {&url.password, &ProxyPassword});
    return urlFail("%s: %s", url.host.c_str(), why.c_str());
  }
  long status = 0;
  curlApi().easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (url.kind != 3 && (status < 200 || status > 299))
    return urlFail("%s answered with status %ld", url.host.c_str(), status);

  if (url.kind == 3) {
    const std::string name = url.path.substr(url.path.rfind('/') + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) FileExt = name.substr(dot + 1, 10);
  } else {
    const char* type = nullptr;
    if (curlApi().easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
      const std::string text = type;
      if (const size_t at = text.find('/'); at != std::string::npos) FileExt = text.substr(at + 1);
    }
  }
  return true;
}
