/*
 * Sign-up, log-in, token issue and request authentication for the service, over a Store. login and
 * signup check the client id and the digest, the request time and the throttles, then open_session
 * makes a random session id and account key; only the session id's hash is stored. token takes the
 * session from a "Client SESSION" header and a digest made with that account key, and stores a new
 * token by its hash with an expiry. authenticate needs "Client SESSION,TOKEN": a live session and
 * an unexpired token of that same session. Sessions lapse after session_idle seconds unused, and
 * expired rows are purged at most every ten minutes.
 */
#include "server/accounts.h"

#include <cstdlib>

#include "core/clock.h"
#include "core/text.h"
#include "protocol/defaults.h"
#include "server/api_error.h"
#include "server/secrets.h"

namespace tovr::server {

using service::JsonObject;

namespace {

// Refreshing last-used at most once a minute keeps each request from writing to the store.
constexpr std::int64_t kTouchInterval = 60;   // seconds between last-used updates of a session
constexpr std::int64_t kPurgeInterval = 600;  // seconds between purges of expired rows
constexpr std::u16string_view kClientPrefix = u"Client ";

// Rounds up to whole minutes: 61 s gives "2 minutes", 60 s gives "1 minute".
std::u16string wait_text(std::u16string_view what, std::int64_t seconds) {
  std::int64_t minutes = (seconds + 59) / 60;
  return std::u16string(what) + u" Please try again in " +
         to_decimal(static_cast<std::uint32_t>(minutes)) +
         (minutes == 1 ? u" minute." : u" minutes.");
}

}  // namespace

Accounts::Accounts(Store& store, const Settings& settings)
    : store_(store),
      settings_(settings),
      hasher_(settings.argon2_memory_kib, settings.argon2_iterations),
      limiter_(settings.login_failures_account, settings.login_failures_address,
               settings.login_window),
      signups_(settings.signup_per_address, settings.signup_window),
      client_id_(from_system_utf8(settings.client_id)),
      client_secret_(from_system_utf8(settings.client_secret)) {}

// Any value parse_decimal returns as negative is rejected. The time must lie within request_skew
// seconds either way: with a skew of 300 and a clock at 1000, 700 to 1300 pass.
void Accounts::check_request_time(std::u16string_view reqtime) const {
  long long t = parse_decimal(reqtime);
  if (t < 0) throw ApiError(code::kInvalidRequest, u"\"reqtime\" must be a number of seconds");
  if (std::llabs(t - clock::utc_seconds()) > settings_.request_skew)
    throw ApiError(code::kInvalidRequestTime,
                   u"The request time is too far from the service's clock.");
}

// Both comparisons are always made, and either failing gives the same error, so the answer does
// not show which part was wrong.
void Accounts::check_client(const JsonObject& request, std::u16string_view expected) const {
  std::u16string digest = request.get_text(u"digest", false);
  bool client_ok = equal_secrets(to_utf8(request.get_text(u"client", false)), to_utf8(client_id_));
  bool digest_ok = equal_secrets(to_utf8(digest), to_utf8(expected));
  if (!client_ok || !digest_ok)
    throw ApiError(code::kInvalidUserAuth, u"This client is not known to the service.");
}

// The store keeps only the hash of the session id; the plain id goes to the client alone. The
// account key is kept as given, because token() recomputes digests with it.
JsonObject Accounts::open_session(std::int64_t account_id, const std::string& username) {
  std::int64_t now = clock::utc_seconds();
  purge_now_and_then(now);
  std::string session = random_hex();
  std::string authkey = random_hex();
  store_.create_session(SessionRecord{secret_hash(session), account_id, authkey, now, now},
                        settings_.max_sessions);
  JsonObject answer;
  answer.set_text(u"username", from_system_utf8(username));
  answer.set_text(u"userid", to_decimal_signed(account_id));
  answer.set_text(u"session", widen(session));
  answer.set_text(u"authkey", widen(authkey));
  return answer;
}

// At most one caller per interval wins the compare-exchange and purges; the others return at once.
// The second argument is the cutoff for idle sessions.
void Accounts::purge_now_and_then(std::int64_t now) {
  std::int64_t last = last_purge_.load();
  if (now - last < kPurgeInterval || !last_purge_.compare_exchange_strong(last, now)) return;
  store_.purge_expired(now, now - settings_.session_idle);
}

// Steps run in this order: the client digest over reqtime, client and secret; type "c2"; request
// time; throttle reservation; password. An unknown account still runs verify_nothing, so the
// hashing work is done either way. A failure leaves the reserved attempt counted.
JsonObject Accounts::login(const JsonObject& request, std::string_view address) {
  std::u16string username = request.get_text(u"username", false);
  std::u16string password = request.get_text(u"password", false);
  std::u16string type = request.get_text(u"type", false);
  std::u16string reqtime = request.get_text(u"reqtime", false);
  std::u16string client = request.get_text(u"client", false);
  check_client(request, widen(request_digest({reqtime, client, client_secret_})));
  if (type != u"c2") throw ApiError(code::kInvalidRequest, u"Unsupported log-in type.");
  check_request_time(reqtime);

  // The throttling key is the name as it would be stored, so case tricks do not multiply tries.
  std::optional<std::string> canonical = canonical_username(username);
  // A name that is not valid as stored is still throttled, under its lowercase form.
  std::string key = canonical ? *canonical : to_utf8(ascii_lower(username));
  // The failure is counted before the password is checked and taken back on success, so that
  // wrong passwords sent at once cannot pass the limit together.
  const std::string address_throttle = address_key(address);
  LoginLimiter::Reservation reserved = limiter_.reserve(key, address_throttle);
  // Rejects before any password hashing is done.
  if (reserved.wait > 0)
    throw ApiError(code::kTooManyAttempts, wait_text(u"Too many failed log-ins.", reserved.wait));

  // A name that is not valid never reaches the store and fails as a wrong password.
  std::optional<Account> account = canonical ? store_.find_account(*canonical) : std::nullopt;
  std::string password_bytes = to_utf8(password);
  bool good = false;
  if (account)
    good = hasher_.verify(account->password_hash, password_bytes);
  else
    hasher_.verify_nothing(password_bytes);
  if (!good)
    throw ApiError(code::kInvalidUserAuth, u"The e-mail address or the password is wrong.");
  limiter_.succeeded(reserved, key, address_throttle);
  // account is set here, since good can only be true when it was found.
  return open_session(account->id, account->username);
}

// When signup is not "open" the answer is NotFound. Here the digest also covers the user name and
// the password.
JsonObject Accounts::signup(const JsonObject& request, std::string_view address) {
  if (settings_.signup != "open")
    throw ApiError(code::kNotFound, u"This service takes no new accounts.");
  std::u16string username = request.get_text(u"username", false);
  std::u16string password = request.get_text(u"password", false);
  std::u16string reqtime = request.get_text(u"reqtime", false);
  std::u16string client = request.get_text(u"client", false);
  check_client(request,
               widen(request_digest({reqtime, client, username, password, client_secret_})));
  check_request_time(reqtime);
  // Every sign-up counts, the ones that make an account too. The service's own machine is not
  // throttled: it is local use, or a TLS proxy in front that every client shares.
  if (const std::string key = address_key(address); !is_loopback_host(key)) {
    // The lock spans forget, check and add, so two sign-ups from one address at once cannot both
    // pass a nearly full limit.
    std::lock_guard lock(signup_mutex_);
    std::int64_t now = clock::utc_seconds();
    signups_.forget_old(now);
    if (std::int64_t wait = signups_.wait(key, now); wait > 0)
      throw ApiError(code::kTooManyAttempts,
                     wait_text(u"Too many accounts were made from this address.", wait));
    signups_.add(key, now);
  }
  std::int64_t id = add_user(username, password);
  // The dereference holds, because add_user has already thrown for a name that is not valid.
  return open_session(id, *canonical_username(username));
}

// The name is checked before the password. An empty result from create_account means the name is
// taken.
std::int64_t Accounts::add_user(std::u16string_view username, std::u16string_view password) {
  std::optional<std::string> canonical = canonical_username(username);
  if (!canonical) throw ApiError(code::kInvalidUsername, protocol::kInvalidEmailText);
  if (!protocol::password_long_enough(password))
    throw ApiError(code::kWeakPassword, protocol::kShortPasswordText);
  std::optional<std::int64_t> id =
      store_.create_account(*canonical, hasher_.hash(to_utf8(password)), clock::utc_seconds());
  if (!id) throw ApiError(code::kAccountExists, u"An account with this e-mail address exists.");
  return *id;
}

// An unknown account gives NotFound, and only after the new hash has already been computed.
void Accounts::change_password(std::u16string_view username, std::u16string_view password) {
  std::optional<std::string> canonical = canonical_username(username);
  if (!canonical) throw ApiError(code::kInvalidUsername, protocol::kInvalidEmailText);
  if (!protocol::password_long_enough(password))
    throw ApiError(code::kWeakPassword, protocol::kShortPasswordText);
  if (!store_.set_password(*canonical, hasher_.hash(to_utf8(password))))
    throw ApiError(code::kNotFound, u"No such account.");
}

void Accounts::delete_user(std::u16string_view username) {
  std::optional<std::string> canonical = canonical_username(username);
  if (!canonical || !store_.delete_account(*canonical))
    throw ApiError(code::kNotFound, u"No such account.");
}

// An empty id returns at once without a store lookup. An idle session is refused but left in place
// for the purge. With last_used 1000, a request at 1059 writes nothing and one at 1060 touches the
// row; the record returned still holds the old last_used.
std::optional<SessionRecord> Accounts::live_session(std::string_view session_id) {
  if (session_id.empty()) return std::nullopt;
  std::optional<SessionRecord> session = store_.find_session(secret_hash(session_id));
  if (!session) return std::nullopt;
  std::int64_t now = clock::utc_seconds();
  if (now - session->last_used > settings_.session_idle) return std::nullopt;
  if (now - session->last_used >= kTouchInterval) store_.touch_session(session->id_hash, now);
  return session;
}

// Accepts "Client SESSION" and ignores anything after a comma. Any other form leaves the session
// empty and gives InvalidSession. Checks run in this order: session, time, digest with the stored
// account key, service name.
JsonObject Accounts::token(std::string_view authorization, const JsonObject& request) {
  std::u16string service = request.get_text(u"service", false);
  std::u16string reqtime = request.get_text(u"reqtime", false);
  std::u16string digest = request.get_text(u"digest", false);
  std::string_view session_id;
  if (authorization.substr(0, kClientPrefix.size()) == "Client ") {
    session_id = authorization.substr(kClientPrefix.size());
    session_id = session_id.substr(0, session_id.find(','));
  }
  std::optional<SessionRecord> session = live_session(session_id);
  if (!session) throw ApiError(code::kInvalidSession, u"Please log in again.");
  check_request_time(reqtime);
  // A wrong digest means the client holds a different account key than this session: its state
  // is stale, and a new log-in is the way out, so it is told so.
  std::string expected = request_digest({reqtime, service, from_system_utf8(session->authkey)});
  if (!equal_secrets(to_utf8(digest), expected))
    throw ApiError(code::kInvalidSession, u"Please log in again.");
  if (service != protocol::defaults::kServiceName)
    throw ApiError(code::kUnknownService, u"Unknown service.");

  std::int64_t now = clock::utc_seconds();
  purge_now_and_then(now);
  std::string token = random_hex();
  store_.create_token(secret_hash(token), session->id_hash, now + settings_.token_lifetime);
  JsonObject answer;
  answer.set_text(u"token", widen(token));
  answer.set_text(u"expires_in", to_decimal_signed(settings_.token_lifetime));
  return answer;
}

// Missing prefix, session or token gives AuthRequired, a dead session gives InvalidSession, and an
// unknown token, another session's token or an expired one gives InvalidToken. A token that
// expires at 2000 is refused at 2000.
Caller Accounts::authenticate(std::string_view authorization) {
  if (authorization.substr(0, kClientPrefix.size()) != "Client ")
    throw ApiError(code::kAuthRequired, u"Please log in.");
  std::string_view rest = authorization.substr(kClientPrefix.size());
  std::size_t comma = rest.find(',');
  std::string_view session_id = rest.substr(0, comma);
  std::string_view token = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
  if (session_id.empty()) throw ApiError(code::kAuthRequired, u"Please log in.");
  std::optional<SessionRecord> session = live_session(session_id);
  if (!session) throw ApiError(code::kInvalidSession, u"Please log in again.");
  if (token.empty()) throw ApiError(code::kAuthRequired, u"A token is needed.");
  std::optional<TokenRecord> record = store_.find_token(secret_hash(token));
  if (!record || !equal_secrets(record->session_hash, session->id_hash) ||
      record->expires <= clock::utc_seconds())
    throw ApiError(code::kInvalidToken, u"The token has expired.");
  return Caller{session->account_id, session->id_hash};
}

// An unknown or already deleted session gives InvalidSession.
void Accounts::end_session(const Caller& caller) {
  if (!store_.delete_session(caller.session_hash))
    throw ApiError(code::kInvalidSession, u"Please log in again.");
}

}  // namespace tovr::server
