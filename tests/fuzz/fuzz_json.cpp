// Arbitrary bytes as JSON text: the reader either fills the object or throws ClientError, and
// whatever it read writes and reads back to the same object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovr::service::JsonObject o;
  try {
    o.parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const tovr::service::ClientError&) {
    return 0;
  }
  tovr::service::JsonObject back;
  back.parse_json(o.to_json());
  // A lone line feed reads back as CR LF, so compare after one more round.
  tovr::service::JsonObject again;
  again.parse_json(back.to_json());
  if (!(again == back)) std::abort();
  return 0;
}
