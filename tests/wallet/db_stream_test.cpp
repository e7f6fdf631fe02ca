// The database stream: layout, round trips and every error of the reader.
#include "wallet/db_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memdata.h"
#include "core/text.h"
#include "stream_fixtures.h"
#include "wallet/builtins.h"
#include "wallet/text_stream.h"

namespace tovr::wallet {
namespace {

using test::read_outcome;

// One key derived from a passphrase serves every test here, so a stream written with it must read
// back with it, and any other derived key must be refused.
const Key kKey = derive_key(u"correct horse");

// The four key-check bytes as a string, comparable with what decode_stream finds after the random
// prefix in the decrypted body.
std::string key_check() { return std::string(reinterpret_cast<const char*>(kKeyCheck), 4); }

// Fills every list with the awkward cases a round trip must keep: the built-ins, non-ASCII text,
// empty lines, deletion markers starting with '#', a CR inside a value and one very long line.
DatabaseStore sample_store() {
  DatabaseStore s;
  add_builtins(s);
  s.version = 123;
  s.modified = 1'700'000'456;
  s.list(kTypes, kPending) = {"65000000,3,Mine \xc3\xa9,Field,0", "", "#65000001"};
  s.list(kRecords, kCommitted).push_back("");  // an empty line keeps its position
  s.list(kRecords, kCommitted).push_back("#65000002");
  // The lone CR must survive because only LF ends a line in the text.
  s.list(kRecords, kPending) = {"65000003,80000000,3,,Cr\rin the middle,,v1,v2",
                                std::string(200'000, 'L')};  // longer than every stage buffer
  return s;
}

// Expected layout: a 22-byte header (6 fixed bytes, then the 16-byte initialisation vector), then
// whole 16-byte cipher blocks. The decrypted body is a prefix-length byte, the prefix, 4 check
// bytes, the zlib stream and fewer than 16 zero bytes of padding.
TEST(DatabaseStream, EmptyStoreLayout) {
  const std::string bytes = test::write_to_bytes(DatabaseStore{}, kKey);
  ASSERT_GE(bytes.size(), 22u + 16u);
  EXPECT_EQ(bytes.substr(0, 6), std::string("\xbe\x72\x9b\x87\x11\x00", 6));
  EXPECT_EQ((bytes.size() - 22) % 16, 0u);

  const test::DecodedStream d = test::decode_stream(bytes, kKey);
  EXPECT_EQ(d.key_check, key_check());
  // Even an empty store writes the property line and five "=" lines: one after the properties and
  // one closing each of the four lists.
  EXPECT_EQ(d.text, "{\"modified\":\"0\",\"version\":\"0\"}\n=\n=\n=\n=\n=\n");
  EXPECT_LT(d.padding, 16u);
  EXPECT_EQ(d.body.substr(d.body.size() - d.padding), std::string(d.padding, '\0'));
  // The zlib stream is the default-level compression of the text.
  EXPECT_EQ(
      d.body.substr(static_cast<std::size_t>(d.prefix_length) + 4,
                    d.body.size() - d.padding - static_cast<std::size_t>(d.prefix_length) - 4),
      test::deflate_text(d.text));
}

TEST(DatabaseStream, TextHoldsThePropertyLineAndTheFourLists) {
  const DatabaseStore store = sample_store();
  const test::DecodedStream d = test::decode_stream(test::write_to_bytes(store, kKey), kKey);
  std::string expected = "{\"modified\":\"1700000456\",\"version\":\"123\"}\n=\n";
  for (Kind kind : {kTypes, kRecords})
    for (List which : {kCommitted, kPending}) {
      for (const auto& line : store.list(kind, which)) expected += line + "\n";
      expected += "=\n";
    }
  // mismatch_at gives -1 on equal texts, otherwise the first differing position, which makes a
  // failure readable in the long sample.
  EXPECT_EQ(test::mismatch_at(d.text, expected), -1);
}

// Two writes of the same store must differ after the fixed header, since the vector and the prefix
// are random, yet both must read back equal to the store.
TEST(DatabaseStream, EveryWriteIsFreshAndReadsBack) {
  const DatabaseStore store = sample_store();
  const std::string a = test::write_to_bytes(store, kKey);
  const std::string b = test::write_to_bytes(store, kKey);
  EXPECT_EQ(a.substr(0, 6), b.substr(0, 6));
  EXPECT_NE(a.substr(6, 16), b.substr(6, 16));  // initialisation vector
  EXPECT_NE(a.substr(22, 16), b.substr(22, 16));
  EXPECT_EQ(test::read_from_bytes(a, kKey), store);
  EXPECT_EQ(test::read_from_bytes(b, kKey), store);

  // Random prefixes take every length from 1 to 32 bytes.
  std::set<int> lengths;
  // Capped at 400 writes so a broken prefix generator fails the test rather than looping forever;
  // the loop stops early once all 32 lengths have been seen.
  for (int i = 0; i < 400 && lengths.size() < 32; ++i)
    lengths.insert(
        test::decode_stream(test::write_to_bytes(DatabaseStore{}, kKey), kKey).prefix_length);
  EXPECT_EQ(lengths.size(), 32u);
}

// Worked sizes: 1 + 0 + 4 + 32 = 37 bytes is two blocks plus 5 bytes. It is padded with 11 zeros
// to 48, three blocks, and the reader must still find the stream end inside the padded tail.
TEST(DatabaseStream, PlainBodyOf37BytesGives48BytesOfCiphertext) {
  // 1 + 0 prefix bytes + 4 check bytes + a 32-byte zlib stream.
  std::string zlib_stream = test::deflate_text("{}\n=\n=\n=\n=\n=\n");
  zlib_stream.append(32 - zlib_stream.size(), '\0');  // filler after the end is never read
  // The second argument gives a zero-length prefix, so the body has no random bytes.
  const std::string body = test::plain_body(zlib_stream, 0);
  ASSERT_EQ(body.size(), 37u);
  const std::string bytes = test::make_stream(body, kKey);
  EXPECT_EQ(bytes.size() - 22, 48u);
  EXPECT_EQ(read_outcome(bytes, kKey), "ok");
}

// Format versions up to 31 are read, upgrading the older ones; 32 and above are refused as written
// by a newer program, with 0xFFFF checking the top of the 16-bit field.
TEST(DatabaseStream, FormatVersions) {
  const std::string text = "{\"modified\":\"1\",\"version\":\"2\"}\n=\n0,1,T\n=\n=\n=\n=\n";
  for (std::uint16_t v : {0, 15, 16, 17, 18, 31})
    EXPECT_EQ(read_outcome(test::stream_of_text(text, kKey, v), kKey), "ok") << v;
  for (std::uint16_t v : {32, 33, 0xFFFF})
    EXPECT_EQ(read_outcome(test::stream_of_text(text, kKey, v), kKey), "WalletError/HigherVersion")
        << v;
}

// Each damaged input must fail with exactly one outcome string, in the form category/name, so the
// reader's order of checks is fixed here: header and magic first, then prefix and key check, then
// JSON, list markers, stream end and zlib errors.
TEST(DatabaseStream, ReaderErrors) {
  const std::string good = test::write_to_bytes(sample_store(), kKey);
  const std::string lists = "=\n=\n=\n=\n=\n";
  const std::string props = "{\"modified\":\"1\",\"version\":\"2\"}\n";
  auto text_stream = [&](const std::string& text) { return test::stream_of_text(text, kKey); };
  std::string bad_magic = good;
  // Changing one byte of the fixed header must be reported as a wrong database, not a wrong key.
  bad_magic[1] = 'x';
  std::string flipped_zlib = test::make_stream(
      test::plain_body(test::deflate_text(props + lists).replace(2, 1, "\x07")), kKey);
  // Cut so that the body is whole cipher blocks: no zero padding follows the cut.
  std::string cut_zlib = test::deflate_text(props + lists);
  // Starts 5 bytes short of the full stream and shortens further until the one length byte, a
  // 3-byte prefix, 4 check bytes and the kept bytes fill whole blocks. For example, 30 kept bytes
  // give 38, so keep drops to 24 and the total becomes 32.
  std::size_t keep = cut_zlib.size() - 5;
  while ((1 + 3 + 4 + keep) % 16 != 0) --keep;
  cut_zlib.resize(keep);

  struct Case {
    const char* name;
    std::string bytes;
    const char* outcome;
  };
  const Case cases[] = {
      {"empty source", "", "WalletError/InvalidDatabase"},
      {"a 10-byte file", good.substr(0, 10), "WalletError/InvalidDatabase"},
      {"header cut short", good.substr(0, 21), "WalletError/InvalidDatabase"},
      {"magic differs", bad_magic, "WalletError/InvalidDatabase"},
      {"nothing after the header", good.substr(0, 22), "WalletError/InvalidDatabase"},
      {"prefix longer than the body", test::make_stream(std::string(1, '\x1f'), kKey),
       "WalletError/InvalidKey"},
      {"key check wrong", test::make_stream(test::plain_body("").replace(4, 1, "!"), kKey),
       "WalletError/InvalidKey"},
      {"property line not JSON", text_stream("modified=1\n" + lists),
       "ClientError/JSONTokenExpected"},
      {"property line cut", text_stream("{\"modified\":\"1\"\n" + lists),
       "ClientError/JSONSyntaxError"},
      {"second line not =", text_stream(props + "==\n=\n=\n=\n=\n"), "WalletError/InvalidDatabase"},
      {"empty text", text_stream(""), "StdError: ios_base::failbit set"},
      {"text stops after the committed records",
       text_stream(props + "=\n0,1,T\n=\n=\n0,1,0,,R,,\n=\n"), "StdError: ios_base::failbit set"},
      {"text stops inside a list", text_stream(props + "=\n=\n=\n0,1,0,,R,,\n"),
       "StdError: ios_base::failbit set"},
      {"damaged compressed data", flipped_zlib, "ZipError/DataError"},
      {"ciphertext ends inside the zlib stream",
       test::make_stream(test::plain_body(cut_zlib), kKey),
       "InternalError: No more data in ZipGet::read()"},
  };
  // read_outcome turns each thrown error into its category and name, so the expected strings also
  // fix the error categories.
  for (const Case& c : cases) EXPECT_EQ(read_outcome(c.bytes, kKey), c.outcome) << c.name;
}

// The text may end early. A final line without LF still counts, the lists not yet reached stay
// empty, and empty lines take up positions.
TEST(DatabaseStream, TextEndRules) {
  const std::string props = "{\"modified\":\"1\",\"version\":\"2\"}\n=\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> types, records;
  };
  const Case cases[] = {
      // A last line without its LF ends the text; the remaining lists stay empty.
      {"last line without LF", props + "0,1,A\n0,1,B", {"0,1,A", "0,1,B"}, {}},
      {"closing = without LF", props + "0,1,A\n=\n=\n0,1,0,,R,,\n=", {"0,1,A"}, {"0,1,0,,R,,"}},
      {"empty lines keep positions", props + "\n0,1,A\n=\n=\n\n=\n=\n", {"", "0,1,A"}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseStore s = test::read_from_bytes(test::stream_of_text(c.text, kKey), kKey);
    EXPECT_EQ(s.list(kTypes, kCommitted), c.types);
    EXPECT_EQ(s.list(kRecords, kCommitted), c.records);
    EXPECT_TRUE(s.list(kTypes, kPending).empty());
    EXPECT_TRUE(s.list(kRecords, kPending).empty());
  }
}

// The standard library's failure message reaches StdError unchanged, which fixes the "StdError:
// ios_base::failbit set" outcomes above.
TEST(DatabaseStream, StreamFailureTextIsExact) {
  const std::string bytes = test::stream_of_text("", kKey);
  try {
    test::read_from_bytes(bytes, kKey);
    FAIL() << "no error";
  } catch (const std::ios_base::failure& e) {
    EXPECT_STREQ(e.what(), "ios_base::failbit set");
    EXPECT_EQ(StdError(e).full_text(), u"ios_base::failbit set");
  }
}

// Both numbers accept a quoted decimal with leading spaces cut at the first non-digit ("  42x"
// gives 42) or a bare JSON number. An unreadable or missing value gives 0, extra keys are ignored
// and 4294967295 still fits.
TEST(DatabaseStream, PropertyLineValues) {
  struct Case {
    std::string line;
    std::uint32_t version, modified;
  };
  const Case cases[] = {
      {R"({"modified":"1700000000","version":"4294967295"})", 4294967295u, 1700000000u},
      {R"({"version":"  42x","extra":"7"})", 42, 0},
      {R"({"modified":17,"version":"abc"})", 0, 17},
      {"{}", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DatabaseStore s =
        test::read_from_bytes(test::stream_of_text(c.line + "\n=\n=\n=\n=\n=\n", kKey), kKey);
    EXPECT_EQ(s.version, c.version);
    EXPECT_EQ(s.modified, c.modified);
  }
}

// Claimed ids are written as comma-separated lowercase hex, with -1 as ffffffff, and their keys
// sort before "modified" and "version" on the property line.
TEST(DatabaseStream, ClaimedIdsRideOnThePropertyLineAndOnlyWholeListsAreTaken) {
  DatabaseStore store = sample_store();
  store.claimed[kTypes] = {0x41, -1, -1};
  store.claimed[kRecords] = {0x42, 0x43};
  const std::string bytes = test::write_to_bytes(store, kKey);
  const std::string text = test::decode_stream(bytes, kKey).text;
  EXPECT_EQ(text.substr(0, text.find('\n')),
            R"({"claimed_records":"42,43","claimed_types":"41,ffffffff,ffffffff",)"
            R"("modified":"1700000456","version":"123"})");
  EXPECT_EQ(test::read_from_bytes(bytes, kKey), store);

  // A claim that cannot be read whole is no claim: the entries then stay pending. A missing list
  // is an empty one.
  struct Case {
    const char* properties;
    std::vector<std::int32_t> types, records;
  };
  // The cases show that one bad list, whether it holds a non-hex entry, an empty entry or nine hex
  // digits that overflow 32 bits, drops both claims; a list left out is simply empty.
  const Case cases[] = {
      {R"("claimed_types":"41",)", {0x41}, {}},
      {R"("claimed_records":"42,zz","claimed_types":"41",)", {}, {}},
      {R"("claimed_records":"42,,43","claimed_types":"41",)", {}, {}},
      {R"("claimed_records":"123456789","claimed_types":"41",)", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties);
    const std::string line = std::string("{") + c.properties + R"("modified":"1","version":"2"})";
    DatabaseStore s =
        test::read_from_bytes(test::stream_of_text(line + "\n=\n=\n=\n=\n=\n", kKey), kKey);
    EXPECT_EQ(s.claimed[kTypes], c.types);
    EXPECT_EQ(s.claimed[kRecords], c.records);
    EXPECT_EQ(s.version, 2u);
  }
}

// Checks 500 other keys so that no wrong key slips past the key check into a format or zlib error;
// every one must give InvalidKey.
TEST(DatabaseStream, WrongKeyIsAlwaysInvalidKey) {
  const std::string bytes = test::write_to_bytes(sample_store(), kKey);
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(
        read_outcome(bytes, derive_key(u"guess " + to_decimal(static_cast<std::uint32_t>(i)))),
        "WalletError/InvalidKey")
        << i;
  }
  EXPECT_EQ(WalletError(u"InvalidKey").full_text(), u"Incorrect Master Password");
}

// Upgrades run while reading. Version 15 swaps unchanged built-ins and samples at early positions
// for today's lines, tags records, adds display styles and decodes escapes; version 16 only
// decodes escapes of high bytes; version 17 keeps every line as stored.
TEST(DatabaseStream, OlderFormatsAreUpgradedWhileRead) {
  const std::string props = "{\"modified\":\"1\",\"version\":\"2\"}\n=\n";
  const std::string text = props +
                           "0,2c,Web Logins,Username,0,Password,0,URL,2\n=\n"  // committed types
                           "5,1,Bank,Card Number,5\n=\n"                       // pending types
                           "0,x\n0,x\n5,3,7,Caf\\xc3\\xa9,Notes,V\n=\n"        // committed records
                           "6,3,7,N,,\n=\n";                                   // pending records
  struct Case {
    std::uint16_t version;
    std::vector<std::string> types, pending_types, records, pending_records;
  };
  const Case cases[] = {
      {15,
       {std::string(builtin_type_line(0))},
       {"5,1,Bank,Card Number,205"},
       {std::string(sample_record_line(0)), std::string(sample_record_line(1)),
        "5,3,7,sample,Caf\xc3\xa9,Notes,V"},
       {"6,3,7,sample,N,,"}},
      {16,
       {"0,2c,Web Logins,Username,0,Password,0,URL,2"},
       {"5,1,Bank,Card Number,5"},
       {"0,x", "0,x", "5,3,7,Caf\xc3\xa9,Notes,V"},
       {"6,3,7,N,,"}},
      {17,
       {"0,2c,Web Logins,Username,0,Password,0,URL,2"},
       {"5,1,Bank,Card Number,5"},
       {"0,x", "0,x", "5,3,7,Caf\\xc3\\xa9,Notes,V"},
       {"6,3,7,N,,"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    DatabaseStore s = test::read_from_bytes(test::stream_of_text(text, kKey, c.version), kKey);
    EXPECT_EQ(s.list(kTypes, kCommitted), c.types);
    EXPECT_EQ(s.list(kTypes, kPending), c.pending_types);
    EXPECT_EQ(s.list(kRecords, kCommitted), c.records);
    EXPECT_EQ(s.list(kRecords, kPending), c.pending_records);
  }
}

// An error thrown by the output sink must leave write_database_stream as it was thrown, not
// wrapped in another error.
TEST(DatabaseStream, SinkFailurePassesThrough) {
  struct FailingSink : BlockIO {
    void write(const void*, std::int32_t) override { throw InternalError(u"sink full"); }
  } sink;
  DatabaseStore store = sample_store();
  try {
    write_database_stream(sink, kKey, store);
    FAIL() << "no error";
  } catch (const InternalError& e) {
    EXPECT_EQ(e.full_text(), u"sink full");
  }
  // A sink that fails only after the header: the error comes out of the text stream unchanged.
  struct LateFailingSink : BlockIO {
    int writes = 0;
    void write(const void*, std::int32_t) override {
      // The first write, the header, is accepted, so the throw happens inside the compressed text
      // stream's own writes.
      if (++writes > 1) throw InternalError(u"late");
    }
  } late;
  try {
    write_database_stream(late, kKey, store);
    FAIL() << "no error";
  } catch (const InternalError& e) {
    EXPECT_EQ(e.full_text(), u"late");
  }
}

}  // namespace
}  // namespace tovr::wallet
