// Lines of format versions 15 and 16 brought up to the current form.
#include "wallet/line_upgrade.h"

#include <gtest/gtest.h>

#include <string>

#include "wallet/builtins.h"

namespace tovr::wallet {
namespace {

TEST(LineUpgrade, Table) {
  const std::string builtin3(builtin_type_line(3)), builtin17(builtin_type_line(17));
  const std::string sample4(sample_record_line(4));
  struct Case {
    std::uint16_t version;
    Kind kind;
    List which;
    std::size_t position;
    std::string line, expected;
  };
  const Case cases[] = {
      // Records gain a tags field after the icon: "sample" at positions 0 to 5 of either list.
      {15, kRecords, kCommitted, 2, "5,3,7,Name,Notes,Value", "5,3,7,sample,Name,Notes,Value"},
      {15, kRecords, kCommitted, 9, "5,3,7,Name,Notes,Value", "5,3,7,,Name,Notes,Value"},
      {15, kRecords, kPending, 5, "5,3,7,Name,,", "5,3,7,sample,Name,,"},
      {15, kRecords, kPending, 6, "5,3,7,Name,,", "5,3,7,,Name,,"},
      {15, kRecords, kCommitted, 9, "5,3,7", "5,3,7"},  // no fourth field
      // Unchanged sample records (committed 0 to 5, change time 0) become today's samples.
      {15, kRecords, kCommitted, 4, "0,12,2c,Amazon,old notes,x", sample4},
      {15, kRecords, kCommitted, 7, "0,12,2c,N,,", "0,12,2c,,N,,"},
      {15, kRecords, kPending, 4, "0,12,2c,N,,", "0,12,2c,sample,N,,"},
      // Unchanged built-in types (committed 0 to 17, change time 0) become today's built-ins.
      {15, kTypes, kCommitted, 3, "00,2,Combinations,Code,0", builtin3},
      {15, kTypes, kCommitted, 17, "0,2c,Web Logins,Username,0,Password,0,URL,2", builtin17},
      // Other types gain display styles from their field names.
      {15, kTypes, kCommitted, 18, "0,5,My Bank,Account Number,5,PIN,0,Note,0,VIN,1",
       "0,5,My Bank,Account Number,205,PIN,100,Note,0,VIN,201"},
      {15, kTypes, kCommitted, 3, "9,2,Combinations,Code,0", "9,2,Combinations,Code,100"},
      {15, kTypes, kPending, 0,
       "1,2,T,Card Number,5,Policy Number,0,Plate Number,0,Code,0,PIN/Code,0,Security Code,0",
       "1,2,T,Card Number,205,Policy Number,200,Plate Number,200,Code,100,PIN/Code,100,"
       "Security Code,100"},
      {15, kTypes, kPending, 0,
       "1,2,T,Billing Zip Code,0,License Number,0,Passport Number,5,Password,0,password,0",
       "1,2,T,Billing Zip Code,100,License Number,100,Passport Number,105,Password,100,"
       "password,0"},
      {15, kTypes, kPending, 0, "1a,3,Social Security,Number,5,Name,0",
       "1a,3,Social Security,Number,105,Name,0"},
      {15, kTypes, kPending, 0, "1a,3,Frequent Flyer,Number,5", "1a,3,Frequent Flyer,Number,5"},
      {15, kTypes, kPending, 0, "1,2,T,Password", "1,2,T,Password,100"},   // flags missing
      {15, kTypes, kPending, 0, "1,2,T,Password,", "1,2,T,Password,100"},  //
      {15, kTypes, kPending, 0, "1,2,Notes,", "1,2,Notes,"},
      // Empty lines and deletion markers are never changed.
      {15, kTypes, kCommitted, 0, "", ""},
      {15, kTypes, kCommitted, 0, "#5f", "#5f"},
      {15, kRecords, kCommitted, 0, "#0", "#0"},
      // 16 and lower: escapes of bytes 0x80 and above become the bytes; others stay.
      {16, kRecords, kCommitted, 9, "5,3,7,,Caf\\xc3\\xa9,\\x2c\\x0a,\\xC3\\xA9",
       "5,3,7,,Caf\xc3\xa9,\\x2c\\x0a,\xc3\xa9"},
      {16, kRecords, kCommitted, 9, "5,3,7,,a\\x5cxc3\\xc,\\xzz", "5,3,7,,a\\x5cxc3\\xc,\\xzz"},
      {16, kTypes, kCommitted, 0, "0,2,Code \\xe2\\x82\\xac,F,0", "0,2,Code \xe2\x82\xac,F,0"},
      {15, kRecords, kCommitted, 9, "5,3,7,Caf\\xc3\\xa9,,", "5,3,7,,Caf\xc3\xa9,,"},
      // 17 and later: nothing changes.
      {17, kRecords, kCommitted, 2, "5,3,7,Caf\\xc3\\xa9,,", "5,3,7,Caf\\xc3\\xa9,,"},
      {17, kTypes, kCommitted, 3, "0,2,Combinations,Code,0", "0,2,Combinations,Code,0"},
      {31, kRecords, kPending, 0, "0,1,2,\\xff", "0,1,2,\\xff"},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    upgrade_line(c.version, c.kind, c.which, c.position, line);
    EXPECT_EQ(line, c.expected) << "version " << c.version << " kind " << c.kind << " list "
                                << c.which << " position " << c.position << ": " << c.line;
  }
}

}  // namespace
}  // namespace tovr::wallet
