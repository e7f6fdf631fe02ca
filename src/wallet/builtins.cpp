/*
 * Holds the built-in record type lines and sample record lines as constant text and appends them
 * to the store's committed lists. The accessors hand out one line by position. The arrays are
 * sized by the counts in the header, so adding a line without raising its count does not compile.
 * Each entry is a comma-separated object line whose first field is the change time 0.
 */
#include "wallet/builtins.h"

#include <array>

namespace tovr::wallet {

namespace {
// Object lines with change time 0. Field flags: kind | style << 8 (0x100 password style,
// 0x200 account style).
constexpr std::array<std::string_view, kBuiltinTypeCount> kTypeLines = {
    "0,4,Appliances,Model,0,Serial Number,0,Purchase Date,5,Store,0,Support Website,2,"
    "Support Phone,1",
    "0,c,Bank Accounts,Account Number,205,Routing Number,5,Name,0,PIN,105,Branch,0,Phone,1",
    "0,11,Calling Cards,Access Number,1,PIN,105",
    "0,2,Combinations,Code,105",
    "0,14,Contact Lenses/Glasses,SPH(R/L),5,CYL(R/L),5,AXIS(R/L),5,ADD(R/L),5,BASE(R/L),5,"
    "PRISM(R/L),5,Pupil Distance,5,Doctor Name,0,Doctor Phone,1",
    "0,16,Credit Cards,Card Number,205,Expiration,5,Name on Card,0,Security Code,105,"
    "Billing Zip Code,105,PIN,105,Bank,0,Phone,1",
    "0,1b,Driver License,License Number,105,State,0,Expires,5,Class,0,Issued,5",
    "0,1c,Email Accounts,Username,0,Password,100,POP3/IMAP Host,0,Port/SSL,5,SMTP Host,0,"
    "Port/SSL,5",
    "0,1e,Family Info,Name,0,Birthday,0,Mobile Phone,1,Shirt Size,5,Pant Size,5,Shoe Size,5,"
    "Dress Size,5",
    "0,1f,Frequent Flyer,Number,5,Name,0,Date,5",
    "0,20,Insurance,Policy Number,200,Group Number,5,Insured,0,Date,0,Phone,1",
    "0,21,Memberships,Account Number,200,Card Number,5,Expiration,5,Name,0,Date,5,PIN/Code,105",
    "0,22,Notes",
    "0,24,Passport,Passport Number,105,Name,0,Date of Birth,5,Place of Birth,0,Citizenship,0,"
    "Sex,0,Expiration,5",
    "0,25,Prescriptions,RX Number,5,Name,0,Doctor,0,Doctor Phone,1,Pharmacy,0,Pharmacy Phone,1,"
    "Dosage,0",
    "0,27,Social Security,Number,105,Name,0,Date,5",
    "0,2a,Vehicle Info,Plate Number,205,VIN,205,Model,0,Make,0,Service Phone,1",
    "0,2c,Web Logins,Username,0,Password,100,URL,2",
};

// The placeholders are obviously fictitious: example.com hosts and 0000-style codes.
constexpr std::array<std::string_view, kSampleRecordCount> kSamples = {
    "0,2,c,biz sample,Case Bank Checking,This is a sample record.,3756002324,134009768,John Doe,"
    "0000,San Jose,555-555-5555",
    "0,6,16,biz sample,Rimax VISA,This is a sample record.,4523 9456 2974 3521,10/13,John Doe,000,"
    "95134,0000,Rimax Bank,555-555-5555",
    "0,8,1c,sample,Gmail,This is a sample record.,john.doe@example.com,0000,imap.example.com,"
    "993/SSL,smtp.example.com,465/TLS",
    "0,a,1f,sample,Central Airways,This is a sample record.,1343823523,John Doe,05/17/2009",
    "0,12,2c,sample,Amazon,This is a sample record.,john.doe@example.com,0000,"
    "https://www.example.com",
    "0,d,22,sample,* Click \"New\" to add a new record,This is a sample record.,",
};
}  // namespace

// Appends on every call, so calling it twice on one store duplicates all the lines.
void add_builtins(DatabaseStore& store) {
  // Types go first, then samples, each in array order. This append order gives the committed
  // positions, and so the fixed ids, that every wallet shares.
  for (auto line : kTypeLines) store.list(Kind::kTypes, kCommitted).emplace_back(line);
  for (auto line : kSamples) store.list(kRecords, kCommitted).emplace_back(line);
}

std::string_view builtin_type_line(int position) {
  // at throws std::out_of_range outside 0..17; for example, position 18 throws instead of reading
  // past the array.
  return kTypeLines.at(static_cast<std::size_t>(position));
}
std::string_view sample_record_line(int position) {
  // Positions outside 0..5 throw std::out_of_range in the same way.
  return kSamples.at(static_cast<std::size_t>(position));
}

}  // namespace tovr::wallet
