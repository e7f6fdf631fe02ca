/*
 * Lists every command the tool accepts, each with its synopsis, help line, option specs, two
 * positional counts and the function that runs it. The option arrays are shared constants that
 * parse_arguments checks the command line against. kJsonOption is reused so --json reads the same
 * in every command that takes it. command_table returns the whole array as a span, so callers see
 * the entries in the order listed.
 */
#include "cli/commands.h"

namespace tovr::cli {

namespace {

// An empty value_name makes it a flag: "--json=x" is a usage error.
constexpr OptionSpec kJsonOption{u"--json", u"", false, u"write the result as JSON"};

// Only --tag is repeatable, so "--tag a --tag b" keeps both values in order, while a second --type
// is refused by the parser.
constexpr OptionSpec kLsOptions[] = {
    {u"--type", u"TYPE", false, u"only records of this record type (\"Unassigned\": no type)"},
    {u"--tag", u"TAG", true, u"only records with this tag (repeat for several)"},
    {u"--starred", u"", false, u"only starred records"},
    {u"--search", u"TEXT", false, u"only records whose tags, name, notes or a value hold TEXT"},
    kJsonOption,
};
// For commands whose only option is --json.
constexpr OptionSpec kJsonOnly[] = {kJsonOption};
// --field takes a value, so "--field" as the last argument is a usage error before run_show is
// reached.
constexpr OptionSpec kShowOptions[] = {
    {u"--reveal", u"", false, u"show every value in the clear"},
    {u"--field", u"NAME", false, u"print this field's value alone, in the clear (for scripts)"},
    kJsonOption,
};
// --set and --ask are repeatable and keep the order given; the parser does not check that --type
// and --name are present.
constexpr OptionSpec kAddOptions[] = {
    {u"--type", u"TYPE", false, u"the record type (required)"},
    {u"--name", u"NAME", false, u"the record's name (required)"},
    {u"--set", u"FIELD=VALUE", true,
     u"set a field (visible to other processes: use --ask for secrets)"},
    {u"--ask", u"FIELD", true, u"ask for a field's value like a password, without echo"},
    {u"--tags", u"TEXT", false, u"the tags, separated by spaces"},
    {u"--notes", u"TEXT", false, u"the notes"},
    {u"--star", u"", false, u"mark the record as starred"},
};
// Repeats are counted per name, so --name and --rename given together, or --star with --unstar,
// pass the parser.
constexpr OptionSpec kEditOptions[] = {
    {u"--type", u"TYPE", false, u"give the record another type (values keep their positions)"},
    {u"--rename", u"NAME", false, u"give the record a new name"},
    {u"--name", u"NAME", false, u"the same as --rename"},
    {u"--set", u"FIELD=VALUE", true,
     u"set a field (visible to other processes: use --ask for secrets)"},
    {u"--ask", u"FIELD", true, u"ask for a field's value like a password, without echo"},
    {u"--tags", u"TEXT", false, u"replace the tags (the starred mark stays)"},
    {u"--notes", u"TEXT", false, u"replace the notes"},
    {u"--star", u"", false, u"mark the record as starred"},
    {u"--unstar", u"", false, u"remove the starred mark"},
};
// Each --field value is kept as its raw text in the order given; the parser does not split it at
// ":".
constexpr OptionSpec kTypeAddOptions[] = {
    {u"--field", u"NAME[:KIND[:STYLE]]", true, u"append a field (repeat in display order)"},
    {u"--icon", u"N", false, u"the type's icon, 0 to 77"},
};
// Every field change is repeatable, with the values of each option kept in the order given.
constexpr OptionSpec kTypeEditOptions[] = {
    {u"--rename", u"NAME", false, u"give the type a new name"},
    {u"--icon", u"N", false, u"the type's icon, 0 to 77"},
    {u"--remove-field", u"NAME", true, u"remove a field and its values"},
    {u"--rename-field", u"OLD=NEW", true, u"rename a field"},
    {u"--change-field", u"NAME:KIND:STYLE", true, u"change a field's kind and display style"},
    {u"--move-field", u"NAME=POSITION", true, u"move a field to a position (1 is the first)"},
    {u"--add-field", u"NAME[:KIND[:STYLE]]", true, u"append a field"},
};
// A flag only; the target file arrives as the one positional argument.
constexpr OptionSpec kExportOptions[] = {
    {u"--force", u"", false, u"replace an existing file without asking"},
};
// Shared by init and passwd.
constexpr OptionSpec kHintOptions[] = {
    {u"--hint", u"TEXT", false, u"store a master-password hint (anyone can read it)"},
};
// --length is stored as text; the parser checks neither that it is a number nor its range.
constexpr OptionSpec kGenerateOptions[] = {
    {u"--length", u"N", false, u"the number of characters, 1 to 1024 (default 8)"},
    {u"--no-capitals", u"", false, u"no capital letters"},
    {u"--no-numbers", u"", false, u"no digits"},
    {u"--no-special", u"", false, u"no special characters"},
    {u"--space", u"", false, u"spaces too"},
    kJsonOption,
};

// run_signoff reads only the presence of this flag: with it, sign_off receives false.
constexpr OptionSpec kSignOffOptions[] = {
    {u"--drop-data", u"", false,
     u"forget the account only: the records keep the account's numbers as they are"},
};
// Its presence makes run_sync print the pairing hint and start a device sync instead of a service
// sync.
constexpr OptionSpec kSyncOptions[] = {
    {u"--device", u"", false,
     u"sync with another device of the account (start the same there at the same time)"},
};

// Going by the synopses, the two counts read as the most and the fewest positional arguments: show
// needs exactly one RECORD (1, 1), signup takes an optional EMAIL (1, 0), and config takes up to
// KEY and VALUE (2, 0). The names that contain a space, such as "ls types", take no positional
// arguments. An empty option list, as for rm or import, makes any argument starting with "-"
// before "--" an unknown option.
const Command kCommands[] = {
    {u"init", u"[--hint TEXT]", u"create a new wallet (the master password is asked twice)",
     kHintOptions, 0, 0, run_init},
    {u"ls", u"[--type TYPE] [--tag TAG]... [--starred] [--search TEXT] [--json]",
     u"list records, sorted and filtered as the wallet lists them", kLsOptions, 0, 0, run_ls},
    {u"ls types", u"[--json]", u"list the record types with their numbers of records", kJsonOnly, 0,
     0, run_ls_types},
    {u"ls tags", u"[--json]", u"list the tags with their numbers of records", kJsonOnly, 0, 0,
     run_ls_tags},
    {u"show", u"RECORD [--reveal] [--field NAME] [--json]",
     u"show a record, its values masked by their display style", kShowOptions, 1, 1, run_show},
    {u"add",
     u"--type TYPE --name NAME [--set FIELD=VALUE]... [--ask FIELD]... [--tags TEXT] "
     u"[--notes TEXT] [--star]",
     u"add a record and print its id", kAddOptions, 0, 0, run_add},
    {u"edit", u"RECORD [options of add] [--rename NAME] [--unstar]", u"change a record",
     kEditOptions, 1, 1, run_edit},
    {u"rm", u"RECORD", u"delete a record", {}, 1, 1, run_rm},
    {u"type add", u"NAME [--field NAME[:KIND[:STYLE]]]... [--icon N]",
     u"add a record type and print its id", kTypeAddOptions, 1, 1, run_type_add},
    {u"type edit", u"TYPE [options]", u"change a record type; its records follow", kTypeEditOptions,
     1, 1, run_type_edit},
    {u"type rm",
     u"TYPE",
     u"delete a record type; its records stay, without a type",
     {},
     1,
     1,
     run_type_rm},
    {u"import", u"FILE", u"import records from a Unicode CSV file", {}, 1, 1, run_import},
    {u"export", u"FILE [--force]",
     u"export every record, secrets in the clear, to a Unicode CSV file only you can read",
     kExportOptions, 1, 1, run_export},
    {u"passwd", u"[--hint TEXT]", u"change the master password", kHintOptions, 0, 0, run_passwd},
    {u"generate", u"[--length N] [--no-capitals] [--no-numbers] [--no-special] [--space] [--json]",
     u"generate a password and rate its strength", kGenerateOptions, 0, 0, run_generate},
    {u"signup",
     u"[EMAIL]",
     u"create an account on the service (the password is asked twice) and sign in to it",
     {},
     1,
     0,
     run_signup},
    {u"signin",
     u"[EMAIL]",
     u"sign in to the account (an EMAIL given here is not asked; the password is)",
     {},
     1,
     0,
     run_signin},
    {u"signoff", u"[--drop-data]", u"sign off from the account; the records stay in the wallet",
     kSignOffOptions, 0, 0, run_signoff},
    {u"sync", u"[--device]",
     u"sync with the account service, or with another device (signing in if needed)", kSyncOptions,
     0, 0, run_sync},
    {u"status", u"[--json]",
     u"show the data folder, the account, the sync versions and whether a sync is needed",
     kJsonOnly, 0, 0, run_status},
    {u"config", u"[KEY [VALUE]]", u"show or change a setting", {}, 2, 0, run_config},
};

}  // namespace

// The span points at the static array, so it stays valid for the whole run.
std::span<const Command> command_table() { return kCommands; }

}  // namespace tovr::cli
