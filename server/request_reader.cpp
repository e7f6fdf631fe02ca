#include "server/request_reader.h"

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace tovr::server {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

/// A body held as a string that grows with the bytes that arrive. Beast's own string body
/// reserves the announced Content-Length at once, so that a client announcing a large body and
/// sending nothing would hold that memory for free.
struct GrowingBody {
  using value_type = std::string;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      std::size_t n = 0;
      for (const auto b : beast::buffers_range_ref(buffers)) {
        body_.append(static_cast<const char*>(b.data()), b.size());
        n += b.size();
      }
      ec = {};
      return n;
    }
    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

using Parser = http::request_parser<GrowingBody>;

/// The path of a request target: the query is cut off and percent escapes are decoded.
std::string path_of(std::string_view target) {
  return percent_decode(target.substr(0, target.find('?')));
}

/// True when every coding a Content-Encoding header lists is "identity" (or it lists none).
bool identity_coding(const Parser::value_type& request) {
  for (auto it = request.find(http::field::content_encoding);
       it != request.end() && it->name() == http::field::content_encoding; ++it) {
    std::string_view value = it->value();
    std::size_t start = 0;
    while (start <= value.size()) {
      std::size_t comma = std::min(value.find(',', start), value.size());
      std::string coding;
      for (std::size_t k = start; k < comma; ++k)
        if (value[k] != ' ' && value[k] != '\t') coding.push_back(ascii_lower(value[k]));
      if (!coding.empty() && coding != "identity") return false;
      start = comma + 1;
    }
  }
  return true;
}

bool expects_continue(const Parser::value_type& request) {
  auto it = request.find(http::field::expect);
  if (it == request.end()) return false;
  std::string value;
  for (char c : it->value()) value.push_back(ascii_lower(c));
  return value == "100-continue";
}

}  // namespace

struct RequestReader::Parsing {
  beast::flat_buffer buffer;
  std::optional<Parser> parser;
  HeadScanner scanner;
  std::size_t scanned = 0;  // bytes at the start of the buffer the scanner has seen
  bool scanner_done = false;
  bool head_checked = false;
  bool continue_pending = false;  // "100 Continue" is owed to the client
};

RequestReader::RequestReader(std::size_t max_body)
    : max_body_(max_body), parsing_(std::make_unique<Parsing>()) {}

RequestReader::~RequestReader() = default;

char* RequestReader::space(std::size_t count) {
  return static_cast<char*>(parsing_->buffer.prepare(count).data());
}

bool RequestReader::started() const {
  return parsing_->buffer.size() > 0 || (parsing_->parser && parsing_->parser->got_some());
}

bool RequestReader::head_done() const {
  return parsing_->parser && parsing_->parser->is_header_done();
}

RequestReader::Status RequestReader::refuse(int status) {
  refusal_ = status;
  return Status::Refused;
}

RequestReader::Status RequestReader::received(std::size_t count) {
  Parsing& p = *parsing_;
  p.buffer.commit(count);
  if (refusal_) return Status::Refused;
  if (!p.parser) {
    if (p.buffer.size() == 0) return Status::More;
    p.parser.emplace();
    p.parser->header_limit(static_cast<std::uint32_t>(kMaxHead));
    p.parser->body_limit(static_cast<std::uint64_t>(max_body_));
    p.parser->eager(false);  // stop after the head, to look at it before any body is read
  }
  Parser& parser = *p.parser;
  if (!parser.is_header_done() && !p.scanner_done && p.scanned < p.buffer.size()) {
    std::string_view fresh(static_cast<const char*>(p.buffer.data().data()) + p.scanned,
                           p.buffer.size() - p.scanned);
    std::size_t used = 0;
    HeadScanner::Result r = p.scanner.scan(fresh, used);
    if (r == HeadScanner::Result::TooMuch) return refuse(431);
    p.scanned += used;
    p.scanner_done = r == HeadScanner::Result::End;
  }
  while (!parser.is_done()) {
    beast::error_code ec;
    std::size_t used = parser.put(p.buffer.data(), ec);
    p.buffer.consume(used);
    p.scanned = p.scanned > used ? p.scanned - used : 0;
    if (ec == http::error::need_more) break;
    if (ec == http::error::header_limit) return refuse(431);
    if (ec == http::error::body_limit) return refuse(413);
    if (ec) return refuse(400);
    if (parser.is_header_done() && !p.head_checked) {
      p.head_checked = true;
      // The body limit holds for bodies framed by Content-Length; clients send no other, so a
      // chunked or compressed body is refused before any of it is read.
      const auto& request = parser.get();
      if (request.find(http::field::transfer_encoding) != request.end() ||
          !identity_coding(request))
        return refuse(400);
      p.continue_pending = expects_continue(request) && !parser.is_done();
      parser.eager(true);
    }
    if (used == 0) break;
  }
  if (parser.is_done()) return Status::Ready;
  if (p.continue_pending) {
    p.continue_pending = false;
    return Status::Continue;
  }
  return Status::More;
}

Request RequestReader::take(bool& keep_alive) {
  Parsing& p = *parsing_;
  Parser::value_type message = p.parser->release();
  Request r;
  r.method = std::string(message.method_string());
  r.path = path_of(message.target());
  for (const auto& field : message) {
    std::string name;
    for (char c : field.name_string()) name.push_back(ascii_lower(c));
    r.headers.emplace(std::move(name), std::string(field.value()));  // the first one wins
  }
  r.body = std::move(message.body());
  keep_alive = message.keep_alive();
  p.parser.reset();
  p.scanner.reset();
  p.scanned = 0;
  p.scanner_done = false;
  p.head_checked = false;
  p.continue_pending = false;
  return r;
}

std::size_t RequestReader::buffered() const {
  const Parsing& p = *parsing_;
  std::size_t bytes = p.buffer.capacity();
  if (p.parser) bytes += p.parser->get().body().capacity();
  return bytes;
}

void RequestReader::release() {
  if (parsing_->buffer.size() == 0) parsing_->buffer.shrink_to_fit();
}

}  // namespace tovr::server
