// What the operator relies on: the account commands, the signing commands, the command line and
// configuration file, a clean stop, and a log without secrets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "server/shared_service.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace tovr::test {
namespace {

// Runs the service binary once as a command with these arguments, feeding `input` on its standard
// input (the password lines below), and hands back its exit code and its standard output and error
// text.
CommandResult service_command(const std::vector<std::string>& args, const std::string& input = {}) {
  return run_program(service_binary(), args, input);
}

TEST(Operator, AccountCommandsWorkBesideTheRunningService) {
  const SharedService& s = shared_service();
  TestClient client(s.url, s.ca);
  const std::string user = unique_user("admin");
  const std::string dir = s.data_dir;

  // The command writes into the data directory of the shared running service, so the log-in right
  // after shows that the live service sees the new account without a restart.
  CommandResult added = service_command({"adduser", "--data-dir", dir, user}, "first-pass\n");
  ASSERT_EQ(added.exit_code, 0) << added.err;
  EXPECT_NE(added.out.find("added " + user), std::string::npos);
  Login login = log_in(client, user, "first-pass");
  ASSERT_EQ(login.reply.code(), u"OK");
  TestClient session(s.url, s.ca);
  ASSERT_EQ(get_token(session, login).code(), u"OK");

  struct Refusal {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    const char* says;
  };
  // Each row is an argument list and password line that must be refused with exit code 1 and the
  // named reason in standard error; `what` only labels a failure message.
  const Refusal refusals[] = {
      {"taken", {"adduser", "--data-dir", dir, user}, "another-pass\n", "AccountExists"},
      {"not an address",
       {"adduser", "--data-dir", dir, "not-an-address"},
       "another-pass\n",
       "InvalidUsername"},
      {"short password",
       {"adduser", "--data-dir", dir, unique_user("short")},
       "12345\n",
       "WeakPassword"},
      {"unknown account",
       {"passwd", "--data-dir", dir, unique_user("nobody")},
       "another-pass\n",
       "NotFound"},
      {"unknown account", {"deluser", "--data-dir", dir, unique_user("nobody")}, "", "NotFound"},
  };
  for (const Refusal& r : refusals) {
    CommandResult result = service_command(r.args, r.input);
    EXPECT_EQ(result.exit_code, 1) << r.what;
    EXPECT_NE(result.err.find(r.says), std::string::npos) << r.what << ": " << result.err;
  }
  // Leaving out the account name is a usage error, exit code 2, kept apart from the 1 of a
  // well-formed but refused command.
  EXPECT_EQ(service_command({"adduser", "--data-dir", dir}).exit_code, 2);

  // A new password ends the sessions made with the old one.
  ASSERT_EQ(service_command({"passwd", "--data-dir", dir, user}, "second-pass\r\n").exit_code, 0);
  // The session made with first-pass is refused at once. The new password was sent with "\r\n",
  // and second-pass works below, so the carriage return is not taken as part of the password.
  EXPECT_EQ(session.call("GET", "/service/wallet/database/status").code(), u"InvalidSession");
  EXPECT_EQ(log_in(client, user, "first-pass").reply.code(), u"InvalidUserAuth");
  EXPECT_EQ(log_in(client, user, "second-pass").reply.code(), u"OK");

  ASSERT_EQ(service_command({"deluser", "--data-dir", dir, user}).exit_code, 0);
  // A deleted account fails log-in with the same InvalidUserAuth as a wrong password.
  EXPECT_EQ(log_in(client, user, "second-pass").reply.code(), u"InvalidUserAuth");
  // The name is free again, under a new account id.
  CommandResult readded = service_command({"adduser", "--data-dir", dir, user}, "third-pass\n");
  ASSERT_EQ(readded.exit_code, 0);
  // The re-added name gets a different userid from the deleted account's.
  EXPECT_NE(log_in(client, user, "third-pass").userid, login.userid);
}

TEST(Operator, SigningKeyAndPublishing) {
  TempDir dir;
  const std::string key = dir.file("op.key");
  CommandResult made = service_command({"keygen", key});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(made.out.size(), 45u);  // base64 of 32 bytes and a line end
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  // Only the owner may read or write the key file: of the permission bits, exactly 0600 is set.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string pem = read_file(key);
  EXPECT_EQ(service_command({"keygen", key}).exit_code, 1);  // never overwritten
  // The refused second keygen also left the existing file byte for byte as it was.
  EXPECT_EQ(read_file(key), pem);

  write_file(dir.file("setup.run"), "installer bytes");
  // A file whose name holds a space, so that publish must refuse it even though its bytes are
  // fine.
  write_file(dir.file("bad name.run"), "installer bytes");
  const std::string updates = dir.file("updates");
  struct Case {
    std::string version, file;
    int exit_code;
  };
  // Run in order: "2.0.1" and then "2.0" succeed, so the later and lower version is the one left
  // in latest.json, written as "2.0.0" with the missing part filled with 0. The four refused runs
  // after them leave the file alone.
  const Case cases[] = {
      {"2.0.1", dir.file("setup.run"), 0},    {"2.0", dir.file("setup.run"), 0},
      {"2.x.1", dir.file("setup.run"), 1},    {"1.2.5000", dir.file("setup.run"), 1},
      {"2.0.1", dir.file("bad name.run"), 1}, {"2.0.1", dir.file("missing.run"), 1},
  };
  for (const Case& c : cases) {
    CommandResult r = service_command(
        {"publish", "--update-dir", updates, "--signing-key", key, "--version", c.version, c.file});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.version << " " << c.file << ": " << r.err;
  }
  EXPECT_NE(read_file(updates + "/latest.json").find("\"version\":\"2.0.0\""), std::string::npos);
  // Leaving out --signing-key and --version is a usage error, exit code 2, not a refused publish.
  EXPECT_EQ(service_command({"publish", "--update-dir", updates, dir.file("setup.run")}).exit_code,
            2);
}

TEST(Operator, CommandLineRefusals) {
  TempDir dir;
  const std::string data = dir.file("data");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* says;
  };
  // Every row fails while the arguments or the configuration file are checked, with exit code 2
  // and the quoted words in standard error.
  const Case cases[] = {
      {"plain HTTP away from loopback",
       {"--listen", "0.0.0.0:0", "--data-dir", data},
       "refusing plain HTTP"},
      {"certificate without key", {"--listen", "127.0.0.1:0", "--cert", "x.pem"}, "go together"},
      {"plain HTTP and TLS",
       {"--listen", "127.0.0.1:0", "--cert", "a", "--key", "b", "--plain-http"},
       "cannot be combined"},
      {"bad port", {"--listen", "127.0.0.1:99999"}, "bad port"},
      {"unknown option", {"--colour", "blue"}, "unknown option"},
      {"bad number", {"--threads", "lots"}, "expected a number"},
      {"missing config file", {"--config", dir.file("none.conf")}, "cannot read"},
  };
  for (const Case& c : cases) {
    CommandResult r = service_command(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.what;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
  }
  // These arguments are well formed, so the failure comes only when the certificate files are
  // read: exit code 1 and an error that mentions the certificate.
  CommandResult unreadable =
      service_command({"--listen", "127.0.0.1:0", "--data-dir", data, "--cert",
                       dir.file("none.pem"), "--key", dir.file("none.key")});
  EXPECT_EQ(unreadable.exit_code, 1);
  EXPECT_NE(unreadable.err.find("certificate"), std::string::npos) << unreadable.err;
}

TEST(Operator, ConfigFileAndPlainHttpOnLoopback) {
  TempDir dir;
  // The configuration file sets this client secret. The log-in below succeeds only when it is
  // passed, which shows that the file was read.
  const std::string secret = "Config0Secret0Of0Twenty0Sev";
  write_file(dir.file("service.conf"),
             "# a comment\n"
             "listen = 127.0.0.1:1\n"
             "data-dir = " +
                 dir.file("data") +
                 "\n"
                 "client-secret = " +
                 secret +
                 "\n"
                 "token-lifetime = 120\n");
  // The command line overrides the file (the port).
  ServiceProcess service({"--config", dir.file("service.conf"), "--listen", "127.0.0.1:0"});
  EXPECT_EQ(service.url().rfind("http://127.0.0.1:", 0), 0u) << service.url();
  EXPECT_NE(service.port(), 1);
  TestClient client(service.url(), "");
  ASSERT_EQ(sign_up(client, "conf@example.com", "secret", secret).reply.code(), u"OK");
  // A log-in without the configured client secret is refused, even with the right password.
  EXPECT_EQ(log_in(client, "conf@example.com", "secret").reply.code(), u"InvalidUserAuth");
  Login l = log_in(client, "conf@example.com", "secret", now_text(), "", secret);
  ASSERT_EQ(l.reply.code(), u"OK");
  // token-lifetime = 120 from the file comes back as the token's expires_in.
  EXPECT_EQ(get_token(client, l).text(u"expires_in"), "120");
  EXPECT_EQ(service.stop(), 0);

  write_file(dir.file("bad.conf"), "listen = 127.0.0.1:0\nthreads: 8\n");
  CommandResult bad = service_command({"--config", dir.file("bad.conf")});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("bad.conf:2"), std::string::npos) << bad.err;
}

TEST(Operator, StopsCleanlyWhileRequestsWait) {
  TempDir dir;
  DevCert cert = make_dev_cert(dir.file("tls"));
  // Two waiting places: a third wait is refused, and everything else is still served.
  ServiceProcess service({"--listen", "127.0.0.1:0", "--data-dir", dir.file("data"), "--cert",
                          cert.cert, "--key", cert.key, "--max-waits", "2"});
  // Two devices (of different accounts, so they never pair) wait for partners; one that finds
  // the waits taken by the probe below asks again.
  auto waiting_device = [&](const std::string& user) {
    // `user` is copied into the task because the task runs after waiting_device has returned and
    // its parameter is gone.
    return std::async(std::launch::async, [&, user] {
      TestClient c = signed_in_client(service.url(), cert.ca, user);
      Reply r;
      // Retries while the answer is ServerBusy, because the probe may take a waiting place before
      // this device gets one.
      do {
        r = c.call("POST", "/service/wallet/sync",
                   json({{"with_server", "false"}, {"cpu_index", "1"}, {"timeout", "60"}}));
      } while (r.code() == u"ServerBusy");
      return r;
    });
  };
  auto first = waiting_device("wait1@example.com");
  auto second = waiting_device("wait2@example.com");
  // Once both wait, a third wait is refused at once.
  TestClient probe = signed_in_client(service.url(), cert.ca, "probe@example.com");
  std::u16string code;
  // Up to 100 tries, as the two devices may not be waiting yet. Once both waits hold the two
  // places, the probe is refused with ServerBusy.
  for (int i = 0; i < 100 && code != u"ServerBusy"; ++i)
    code = probe
               .call("POST", "/service/wallet/sync",
                     json({{"with_server", "false"}, {"cpu_index", "1"}, {"timeout", "1"}}))
               .code();
  ASSERT_EQ(code, u"ServerBusy");
  // A request that does not wait is still served while every waiting place is taken.
  EXPECT_EQ(probe.call("GET", "/service/wallet/database/status").code(), u"OK");

  // The stop must finish within 20 seconds, while both waits asked for a timeout of 60, so
  // stopping ends the waits early and both devices get ServiceStopping.
  EXPECT_EQ(service.stop(std::chrono::seconds(20)), 0);
  EXPECT_EQ(first.get().code(), u"ServiceStopping");
  EXPECT_EQ(second.get().code(), u"ServiceStopping");
}

TEST(Operator, TracesCarryNoSecrets) {
  TempDir dir;
  DevCert cert = make_dev_cert(dir.file("tls"));
  ServiceProcess service({"--listen", "127.0.0.1:0", "--data-dir", dir.file("data"), "--cert",
                          cert.cert, "--key", cert.key},
                         std::chrono::seconds(30), {"TOVRIN_TRACE=1"});
  Login login;
  TestClient client = signed_in_client(service.url(), cert.ca, "traced@example.com", &login);
  Reply start = client.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
  const std::string id = start.text(u"syncid");
  client.call("POST", "/service/wallet/sync/" + id + "/direct", json({{"command", "stat"}}));
  EXPECT_EQ(service.stop(), 0);
  const std::string log = service.error_output();
  EXPECT_NE(log.find("/service/wallet/signup -> OK"), std::string::npos) << log;
  EXPECT_NE(log.find("/direct -> OK"), std::string::npos) << log;
  // The token is the part of the Authorization value after the comma, as in "Client
  // <session>,<token>".
  const std::string token = client.authorization().substr(client.authorization().find(',') + 1);
  // The password, the session, the account key, the token and the sync id must each be missing
  // from the log, while the request paths above are present.
  for (const std::string& secret :
       {std::string("password1"), login.session, login.authkey, token, id})
    EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds a secret";
}

}  // namespace
}  // namespace tovr::test
