// Bytes read as a database stream under a fixed key end either in a store or in one of the
// reader's listed errors; a store that was read writes and reads back to itself.
// The first input byte picks what the rest is, so that the deeper stages are reached too:
//   0: the whole stream, as it would come from a file or the service;
//   1: the plain body (prefix, key check, zlib stream), encrypted here under the fixed key;
//   2: a format version (2 bytes) and the text, compressed and encrypted here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <string>

#include "core/errors.h"
#include "core/json.h"
#include "core/memdata.h"
#include "wallet/db_stream.h"
#include "wallet/text_stream.h"

namespace {

using namespace tovr;

const wallet::Key& fuzz_key() {
  static const wallet::Key key = wallet::derive_key(u"fuzz");
  return key;
}

std::string header(std::uint16_t version) {
  std::string h(reinterpret_cast<const char*>(wallet::kStreamMagic), 4);
  h.push_back(static_cast<char>(version & 0xFF));
  h.push_back(static_cast<char>(version >> 8));
  h.append(16, '\x42');
  return h;
}

std::string encrypted_body(const std::uint8_t* body, std::size_t size) {
  MemData sink;
  std::string h = header(wallet::kStreamFormatVersion);
  sink.write(h.data(), static_cast<std::int32_t>(h.size()));
  wallet::CipherIO cipher;
  cipher.setup(true, &sink, fuzz_key(), reinterpret_cast<const unsigned char*>(h.data() + 6));
  cipher.write(body, static_cast<std::int32_t>(size));
  cipher.finish();
  return std::string(sink.view());
}

std::string stream_of_text(std::uint16_t version, const std::uint8_t* text, std::size_t size) {
  MemData sink;
  std::string h = header(version);
  sink.write(h.data(), static_cast<std::int32_t>(h.size()));
  wallet::StreamPut out;
  out.attach(&sink, fuzz_key(), reinterpret_cast<const unsigned char*>(h.data() + 6));
  const unsigned char prefix[1] = {0};
  out.write_direct(prefix, 1);
  out.write_direct(wallet::kKeyCheck, sizeof wallet::kKeyCheck);
  out.write(reinterpret_cast<const char*>(text), static_cast<std::streamsize>(size));
  out.finish();
  return std::string(sink.view());
}

bool listed(const Exception& e) {
  const std::u16string_view cls = e.class_name();
  const std::u16string& code = e.code();
  if (cls == u"WalletError")
    return code == u"InvalidDatabase" || code == u"HigherVersion" || code == u"InvalidKey";
  if (cls == u"ClientError") return code == u"JSONTokenExpected" || code == u"JSONSyntaxError";
  if (cls == u"ZipError") return code == u"DataError" || code == u"OtherError";
  if (cls == u"InternalError") return e.message() == u"No more data in ZipGet::read()";
  if (cls == u"OutOfMemory") return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string bytes;
  switch (data[0] % 3) {
    case 0:
      bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
      break;
    case 1:
      bytes = encrypted_body(data + 1, size - 1);
      break;
    default:
      if (size < 3) return 0;
      bytes =
          stream_of_text(static_cast<std::uint16_t>(data[1] | data[2] << 8), data + 3, size - 3);
      break;
  }

  wallet::DatabaseStore store;
  try {
    MemData source(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    wallet::read_database_stream(source, fuzz_key(), store);
  } catch (const Exception& e) {
    if (!listed(e)) std::abort();
    return 0;
  } catch (const std::ios_base::failure& e) {
    if (std::strcmp(e.what(), "ios_base::failbit set") != 0) std::abort();
    return 0;
  }

  // What was read is in today's form: it survives a write and a read unchanged.
  MemData again;
  wallet::write_database_stream(again, fuzz_key(), store);
  wallet::DatabaseStore back;
  wallet::read_database_stream(again, fuzz_key(), back);
  if (!(back == store)) std::abort();
  return 0;
}
