/*
 * Turns parsed HTTP requests into JSON answers. handle applies the method override, names the
 * request for traces and runs route inside respond. respond turns the returned object, or a thrown
 * ApiError, ClientError or Exception, into a body with res_code and res_mesg. route matches the
 * split path against fixed prefixes and passes the work to accounts_, syncs_ or store_. A request
 * that must wait returns no object and is answered later through Pending::resume, which also goes
 * through respond. An installer download comes back as a Response naming a file instead of a JSON
 * body.
 */
#include "server/service.h"

#include <cctype>
#include <cstdio>
#include <future>
#include <vector>

#include "core/clock.h"
#include "core/text.h"
#include "core/trace.h"
#include "server/api_error.h"
#include "server/secrets.h"
#include "server/updates.h"

namespace tovr::server {

using service::JsonObject;

namespace {

// "/a/b" gives {"a","b"}, "/" gives {""} and "/a/" gives {"a",""}. A path that does not start with
// '/' gives no parts, and route answers that as unknown.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  if (path.empty() || path.front() != '/') return parts;
  std::size_t start = 1;
  while (true) {
    std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Exactly 64 lower-case hex characters, the form random_hex gives for 32 bytes; upper-case letters
// are rejected.
bool is_sync_id(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

[[noreturn]] void unknown_request() {
  throw ApiError(code::kNotFound, u"The service has no such request.");
}

JsonObject parse_body(const std::string& body) {
  JsonObject object;
  // An empty or whitespace-only body counts as an object with no fields.
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return object;  // no fields
  try {
    object.parse_json(body);
  } catch (const service::ClientError& e) {
    throw ApiError(code::kInvalidRequest, u"The request is not a JSON object: " + e.full_text());
  }
  return object;
}

/// A short name of the request for traces: never the ids, which are capabilities.
std::string trace_name(const std::string& method, const std::vector<std::string>& parts) {
  std::string name = method + " ";
  for (std::size_t i = 0; i < parts.size() && i < 6; ++i)
    name +=
        "/" + (is_sync_id(parts[i]) || (i == 3 && parts[0] == "service" && parts[1] == "autoupdate")
                   ? std::string("*")
                   : parts[i].substr(0, 32));
  return name;
}

}  // namespace

std::string Request::header(const std::string& lower_case_name) const {
  auto it = headers.find(lower_case_name);
  // A missing header and an empty one both give "".
  return it == headers.end() ? std::string() : it->second;
}

std::string error_body(std::u16string_view result_code, std::u16string_view message) {
  JsonObject answer;
  answer.set_text(u"res_code", result_code);
  answer.set_text(u"res_mesg", message);
  return answer.to_json();
}

Service::Service(const Settings& settings, Store& store)
    : settings_(settings), store_(store), accounts_(store, settings), syncs_(store, settings) {}

void Service::shutdown() { syncs_.shutdown(); }

// Only the body is set here. 413 gives TooLarge, 404 and 405 give NotFound, 503 gives ServerBusy,
// and any other status gives InvalidRequest.
Response Service::refused(int http_status) {
  Response r;
  if (http_status == 413)
    r.body = error_body(code::kTooLarge, u"The request is too large.");
  else if (http_status == 404 || http_status == 405)
    r.body = error_body(code::kNotFound, u"The service has no such request.");
  else if (http_status == 503)
    r.body = error_body(code::kServerBusy, u"The service is busy. Please try again later.");
  else
    r.body = error_body(code::kInvalidRequest, u"The request could not be read.");
  return r;
}

Response Service::respond(const std::string& name, const Outcome& outcome) {
  Response response;
  std::u16string result = std::u16string(code::kOk);
  try {
    JsonObject answer = convert_std_errors([&] { return outcome(); });
    // An outcome may set its own code and message; otherwise it gets Ok with an empty message.
    if (!answer.has(u"res_code")) answer.set_text(u"res_code", code::kOk);
    if (!answer.has(u"res_mesg")) answer.set_text(u"res_mesg", u"");
    response.body = answer.to_json();
  } catch (const ApiError& e) {
    result = e.code();
    response.body = error_body(e.code(), e.message());
  } catch (const service::ClientError& e) {
    // A required field was missing (get_text of a required key).
    bool missing = e.code() == u"ParameterRequired";
    // A missing required field gives ParameterRequired with the field's detail; any other
    // ClientError gives InvalidRequest with its full text.
    result = missing ? code::kParameterRequired : code::kInvalidRequest;
    response.body =
        error_body(result, missing ? u"Required parameter missing: " + e.detail() : e.full_text());
  } catch (const Exception& e) {
    // Only this branch writes to stderr; the client gets a generic message.
    result = code::kInternalError;
    // Store and system errors carry no secrets: they name files and SQLite's texts.
    std::fprintf(stderr, "tovrin-service: %s failed: %s\n", name.c_str(),
                 e.full_text_utf8().c_str());
    response.body = error_body(code::kInternalError, u"The service failed. Please try again.");
  }
  // The trace holds the request's name and result code, never the body.
  if (trace_enabled())
    trace("tovrin-service: %s -> %s\n", name.c_str(), to_system_utf8(result).c_str());
  return response;
}

void Service::handle(const Request& request, const std::shared_ptr<Answer>& answer) {
  std::string method = request.method;
  // The override is honoured only on POST and is upper-cased, so POST with "delete" routes as
  // DELETE.
  if (method == "POST") {
    std::string override_method = request.header("x-http-method-override");
    for (char& c : override_method)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!override_method.empty()) method = override_method;
  }
  const std::string name = trace_name(method, split_path(request.path));
  Pending pending;
  // resume holds the Answer through its shared_ptr, so a later outcome can still be given after
  // handle returns, under the same trace name.
  pending.resume = [this, answer, name](Outcome outcome) { answer->give(respond(name, outcome)); };
  Response file;
  bool waits = false;
  // If route throws, waits stays false and the error answer is given at once. If route returns
  // nothing, respond builds an Ok body that is then discarded.
  Response response = respond(name, [&]() -> JsonObject {
    std::optional<JsonObject> now = route(request, method, file, pending);
    waits = !now;
    return now ? std::move(*now) : JsonObject();
  });
  if (waits) {
    // No answer is given now; the Answer keeps pending.drop for the case it is abandoned, and
    // resume answers later.
    answer->on_abandon(std::move(pending.drop));
    return;
  }
  // installer sets file_path only for the published file, and then the file response replaces the
  // JSON body.
  if (!file.file_path.empty()) response = std::move(file);
  answer->give(std::move(response));
}

Response Service::handle(const Request& request) {
  // A blocking form of handle: it waits on the future until the Answer is given, which for a
  // waiting request means until resume runs.
  auto result = std::make_shared<std::promise<Response>>();
  std::future<Response> answered = result->get_future();
  handle(request, std::make_shared<Answer>([result](Response r) { result->set_value(r); }));
  return answered.get();
}

std::optional<JsonObject> Service::route(const Request& request, const std::string& method,
                                         Response& file, Pending& pending) {
  const std::vector<std::string> p = split_path(request.path);
  const std::size_t n = p.size();
  // Matches a prefix only, so each check below also tests n for the exact length.
  auto is = [&](std::initializer_list<const char*> prefix) {
    if (n < prefix.size()) return false;
    std::size_t i = 0;
    for (const char* part : prefix)
      if (p[i++] != part) return false;
    return true;
  };

  if (n == 2 && is({"time", "utc_now"})) {
    if (method != "GET") unknown_request();
    JsonObject answer;
    answer.set_text(u"utc_now", to_decimal_signed(clock::utc_seconds()));
    return answer;
  }
  if (n == 2 && is({"auth", "client_login"})) {
    if (method != "POST") unknown_request();
    return accounts_.login(parse_body(request.body), request.remote_address);
  }
  if (n == 2 && is({"auth", "token"})) {
    if (method != "POST") unknown_request();
    return accounts_.token(request.header("authorization"), parse_body(request.body));
  }
  if (n == 2 && p[0] == "updates") {
    if (method != "GET") unknown_request();
    installer(p[1], file);
    return JsonObject();
  }
  if (n == 0 || p[0] != "service") unknown_request();

  // Requests that need no account.
  if (n == 4 && is({"service", "autoupdate", "latest"})) {
    if (method != "GET") unknown_request();
    return update_check(request, p[3]);
  }
  if (n == 3 && is({"service", "wallet", "signup"})) {
    if (method != "POST") unknown_request();
    return accounts_.signup(parse_body(request.body), request.remote_address);
  }

  // Everything else under /service/wallet/ needs "Client <session>,<token>".
  if (n == 3 && is({"service", "wallet", "session"})) {
    if (method != "DELETE") unknown_request();
    Caller caller = accounts_.authenticate(request.header("authorization"));
    // The result is discarded, but a body that is not empty and not a JSON object is still
    // refused.
    parse_body(request.body);  // no fields, but still a JSON object
    accounts_.end_session(caller);
    return JsonObject();
  }
  // Only these shapes reach the sync code: database/status, sync, sync/<id> and sync/<id>/<what>,
  // where <id> must look like a sync id.
  bool known = (n == 4 && is({"service", "wallet", "database", "status"})) ||
               (n == 3 && is({"service", "wallet", "sync"})) ||
               (n >= 4 && n <= 5 && is({"service", "wallet", "sync"}) && is_sync_id(p[3]));
  if (!known) unknown_request();
  if (n == 4 && p[2] == "database") {
    if (method != "GET") unknown_request();
    Caller caller = accounts_.authenticate(request.header("authorization"));
    CopyInfo info = store_.copy_info(caller.account_id);
    JsonObject answer;
    answer.set_text(u"size", to_decimal_signed(info.size));
    answer.set_text(u"modified", to_decimal_signed(info.modified));
    answer.set_text(u"version", to_decimal_signed(info.version));
    return answer;
  }
  // POST .../sync starts a sync; DELETE .../sync/<id> ends one; .../sync/<id>/<what> works on it.
  const std::string what = n == 5 ? p[4] : std::string();
  // POST starts a sync (n 3), DELETE ends one (n 4), direct and pid take POST, and pipe takes POST
  // or DELETE. Any other <what> leaves allowed false.
  const bool allowed = (n == 3 && method == "POST") || (n == 4 && method == "DELETE") ||
                       ((what == "direct" || what == "pid") && method == "POST") ||
                       (what == "pipe" && (method == "POST" || method == "DELETE"));
  if (!allowed) unknown_request();
  // Authentication comes after the path and method checks, so an unknown request is answered
  // NotFound whatever its Authorization header says. The body is parsed only after authentication.
  Caller caller = accounts_.authenticate(request.header("authorization"));
  JsonObject body = parse_body(request.body);
  if (n == 3) return syncs_.start(caller, body, pending);
  const std::string& id = p[3];
  if (n == 4) {
    syncs_.end(caller, id, body);
    return JsonObject();
  }
  if (what == "direct") return syncs_.direct(caller, id, body);
  if (what == "pid") return syncs_.report_ids(caller, id, body);
  if (method == "POST") {
    // The raw body is passed on; parse_body above only checked that it is an object.
    syncs_.post(caller, id, request.body);  // kept as posted; it read as an object above
    return JsonObject();
  }
  // DELETE on pipe; receive may leave the request waiting through pending.
  return syncs_.receive(caller, id, body, pending);
}

std::string Service::public_base(const Request& request) const {
  if (!settings_.public_url.empty()) {
    std::string base = settings_.public_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
  }
  // Without a configured URL the links name the host the client asked for; only characters of a
  // host name, an address and a port are taken from the header.
  std::string host = request.header("host");
  // The Host header is kept only if it has 1 to 255 characters, all letters, digits, '.', '-',
  // ':', '[' or ']'. "h:8443" is kept; "h/x" falls back to the listen setting.
  bool plain = !host.empty() && host.size() <= 255;
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
          c == '[' || c == ']'))
      plain = false;
  if (!plain) host = settings_.listen;
  return std::string(request.secure ? "https://" : "http://") + host;
}

JsonObject Service::update_check(const Request& request, const std::string& app_key) {
  // The app key is checked before anything of the update is read.
  if (!equal_secrets(app_key, settings_.app_key))
    throw ApiError(code::kUnknownApplication, u"Unknown application.");
  std::optional<UpdateInfo> info;
  try {
    info = read_published_update(settings_.update_dir);
  } catch (const UpdateError& e) {
    // An unreadable update is logged and then answered as NoUpdate, the same as no update
    // published.
    std::fprintf(stderr, "tovrin-service: the published update is unreadable: %s\n", e.what());
  }
  if (!info) throw ApiError(code::kNoUpdate, u"No update is published.");
  JsonObject answer;
  answer.set_text(u"version", widen(info->version));
  answer.set_text(u"updated_at", to_decimal_signed(info->updated_at));
  answer.set_text(u"image_url", widen(public_base(request) + "/updates/" + info->file));
  answer.set_text(u"size", to_decimal_signed(info->size));
  answer.set_text(u"sha256", widen(info->sha256));
  answer.set_text(u"signature", widen(info->signature));
  answer.set_text(u"manifest_signature", widen(info->manifest_signature));
  return answer;
}

void Service::installer(const std::string& name, Response& response) {
  std::optional<UpdateInfo> info;
  try {
    // Read errors are ignored here, and the request then ends as NotFound below.
    info = read_published_update(settings_.update_dir);
  } catch (const UpdateError&) {
  }
  // Only the published installer is served: nothing else of the folder is reachable.
  if (!info || name != info->file) unknown_request();
  response.content_type = "application/octet-stream";
  // The path is built from info->file, which the requested name was checked against.
  response.file_path = settings_.update_dir + "/" + info->file;
  response.file_size = info->size;
}

}  // namespace tovr::server
