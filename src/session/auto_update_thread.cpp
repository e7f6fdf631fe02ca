#include "session/auto_update_thread.h"

#include "core/file.h"
#include "core/text.h"
#include "service/http_errors.h"
#include "service/service_config.h"
#include "service/service_error.h"
#include "service/url.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/update_image.h"

namespace tovr::wallet {
namespace {

using service::JsonObject;

constexpr std::u16string_view kLatestPath = u"/service/autoupdate/latest/";

}  // namespace

DownloadProgress download_progress(std::uint32_t received, std::uint32_t length) {
  if (length == 0) return {u"Downloading (" + to_decimal(received) + u")", kNoRatio};
  const auto ratio = static_cast<std::int32_t>(std::uint64_t{received} * 1024 / length);
  return {u"Downloading (" + to_decimal(received) + u"/" + to_decimal(length) + u")", ratio};
}

AutoUpdateDownloadClient::AutoUpdateDownloadClient(AutoUpdateThread& owner,
                                                   UpdateImageDigest promised,
                                                   std::u16string destination)
    : HttpClient2({.follow_redirects = false}),
      owner_(owner),
      image_(promised),
      destination_(std::move(destination)) {
  set_ca_file(owner.config().ca_file);
}

// The bytes were checked as they came (on_response_chunk): the file itself need not be read.
void AutoUpdateDownloadClient::verify_download(const std::u16string&,
                                               const std::u16string& destination) {
  if (destination != destination_) throw InternalError(u"the update image changed its name");
  // A web page where the image should be (a portal or an error page) is no image.
  if (get_response_header(u"Content-Type") == u"text/html") throw InvalidUpdateImage();
  image_.finish();
}

void AutoUpdateDownloadClient::on_response_chunk(const char* data, std::uint32_t length) {
  image_.add(data, length);
  HttpClient2::on_response_chunk(data, length);
}

void AutoUpdateDownloadClient::on_progress(int kind, std::uint32_t a, std::uint32_t b) {
  if (kind != http::progress::kDownloading && kind != http::progress::kFinished) return;
  const DownloadProgress p = download_progress(a, b);
  owner_.progress(p.text, p.ratio);
}

AutoUpdateThread::AutoUpdateThread(Session& session, service::ServiceConfig config)
    : AsyncThread(session, Session::kAutoUpdateIndex, std::move(config)) {}

bool AutoUpdateThread::run_task(const std::u16string& name) {
  if (name == task::kCheckNewVersion)
    check_new_version();
  else if (name == task::kDownloadUpdate)
    download_update();
  return true;
}

void AutoUpdateThread::check_new_version() {
  progress(u"Checking update...", kNoRatio);
  // The service answers this without an account: no token is sent, and an answer asking for
  // one is an error rather than a reason to log in.
  remove_header(service::kAuthorizationHeader);
  const std::u16string path = std::u16string(kLatestPath) + config().application_key;
  JsonObject answer;
  for (;;) {
    service_call(u"GET", path, JsonObject(), answer);
    if (service::answered_ok(status(), answer)) break;
    const std::u16string code = service::result_code_of(answer);
    if (code == service::result_code::kNoUpdate) {
      // Nothing published is a completed check that found nothing newer: no version at all,
      // which reads as 0.0.0 and is never newer than the application's own.
      post_version_check(JsonObject());
      return;
    }
    if (code != service::result_code::kServerMessage) throw service::ServiceError(answer);
    present_server_message(answer.get_text(service::kResultMessageKey));
  }
  // An answer without what the user interface needs is a failed check.
  for (std::u16string_view required :
       {update_key::kVersion, update_key::kUpdatedAt, update_key::kImageUrl})
    answer.get_text(required, false);
  post_version_check(std::move(answer));
}

void AutoUpdateThread::post_version_check(JsonObject answer) {
  answer.set_int(param::kCookie, task_parameters().get_int(param::kCookie));
  post(event::kVersionCheckComplete, std::move(answer));
}

void AutoUpdateThread::download_update() {
  const JsonObject& params = task_parameters();
  const UpdateImageDigest promised = read_update_digest(params);
  const std::u16string image_url = params.get_text(update_key::kImageUrl, false);
  const std::u16string file_path = params.get_text(param::kFilePath, false);

  // Nothing is fetched unless it can be trusted: over HTTPS (or from a development service on
  // this machine), and promised by a manifest the operator signed.
  const http::Url url = http::parse_url(image_url);
  if (url.scheme != http::Scheme::kHttps && !service::is_loopback_host(url.host))
    throw http::WinHttpError(http::error_code::kInvalidUrl,
                             u"an update image is downloaded over HTTPS only");
  if (!update_manifest_verifies(promised, config().update_public_key, config().application_key))
    throw InvalidUpdateImage();

  // The installer is started from where it lands: only right inside the template's folder, and
  // only in a folder nobody else can change.
  const std::u16string folder = file::parent_folder(file_path);
  const std::u16string destination = http::expand_download_template(file_path, url.path);
  if (file::parent_folder(destination) != folder)
    throw http::WinHttpError(http::error_code::kInvalidUrl, u"no file name in the URL");
  file::create_private_directory(folder);

  AutoUpdateDownloadClient client(*this, promised, destination);
  // Without a temporary folder of its own the download waits in the checked destination folder
  // (never in whatever the current folder is).
  const std::u16string temp_dir = params.get_text(param::kTempDir);
  client.set_temp_dir(temp_dir.empty() ? folder : temp_dir);
  const std::u16string path = client.download_url(image_url, file_path);

  JsonObject done;
  done.set_text(param::kFilePath, path);
  done.set_text(param::kContentType, client.get_response_header(u"Content-Type"));
  done.set_int(param::kCookie, params.get_int(param::kCookie));
  post(event::kDownloadComplete, std::move(done));
}

}  // namespace tovr::wallet
