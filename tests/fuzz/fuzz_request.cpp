// Raw bytes from a client into the front end's request reader and on into the service: every
// input ends in answers, a refusal (answered, then the connection closes) or a wait for more bytes
// (which the head or body time-out ends), and the reader never holds more than the limits allow.
// The first byte sets the size of the pieces the bytes arrive in.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "server/request_reader.h"
#include "server/service.h"
#include "server/sqlite_store.h"

namespace {

using namespace tovr::server;

Settings& settings() {
  static Settings s = [] {
    Settings cheap;
    cheap.argon2_memory_kib = 1024;  // hashing is not what is looked at here
    cheap.argon2_iterations = 1;
    cheap.max_body = 64 * 1024;
    cheap.max_wait = 1;
    return cheap;
  }();
  return s;
}

/// A data folder of its own in the working folder, removed at exit. A plain array: it must
/// outlive the exit handler.
const char* data_folder() {
  static char name[] = "fuzz-request-XXXXXX";
  static const bool made = [] {
    if (!mkdtemp(name)) std::abort();
    std::atexit([] { std::filesystem::remove_all(name); });
    return true;
  }();
  (void)made;
  return name;
}

Service& service() {
  static SqliteStore store(data_folder());
  static Service s(settings(), store);
  return s;
}

/// An answer of the service: a file, or one JSON object with a result code.
void check_answer(const Response& r) {
  if (!r.file_path.empty()) return;
  tovr::service::JsonObject answer;
  answer.parse_json(r.body);  // throws, and so fails, on anything but a JSON object
  if (answer.get_text(u"res_code").empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 32 * 97;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t most_held = kMaxHead + 2 * settings().max_body + 2 * piece + 4096;
  RequestReader reader(settings().max_body);
  std::size_t at = 0;
  RequestReader::Status status = RequestReader::Status::More;
  while (true) {
    if (status == RequestReader::Status::More || status == RequestReader::Status::Continue) {
      if (at == bytes.size()) break;  // waiting for bytes that never come: the time-out ends it
      std::size_t n = std::min(piece, bytes.size() - at);
      std::memcpy(reader.space(n), bytes.data() + at, n);
      at += n;
      status = reader.received(n);
    } else if (status == RequestReader::Status::Ready) {
      bool keep_alive = false;
      Request request = reader.take(keep_alive);
      request.remote_address = "192.0.2.1";
      check_answer(service().handle(request));
      if (!keep_alive) break;  // the connection closes after this answer
      status = reader.parse();
    } else {  // Refused
      int why = reader.refusal();
      if (why != 400 && why != 413 && why != 431) std::abort();
      check_answer(Service::refused(why));
      break;
    }
    if (reader.buffered() > most_held) std::abort();
  }
  return 0;
}
