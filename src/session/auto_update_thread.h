#pragma once
// Thread 2 of the session: the update check and the download of an update image. The check
// needs no account and sends none; the image is accepted only when the check's answer verifies
// against the configured public key (session/update_image.h): the signed manifest of its version,
// SHA-256 and size, the SHA-256 of the bytes, and the signature over them.
#include <cstdint>
#include <string>

#include "service/http_client2.h"
#include "session/async_thread.h"
#include "session/update_image.h"

namespace tovr::wallet {

class AutoUpdateThread;

/// The client of one image download (user agent "Tovrin", time-out 90 s, no redirects followed,
/// the configuration's CA file). Its progress goes to the owning thread as status 1 reports
/// "Downloading (%d/%d)" (received and length, ratio received x 1024 / length) or, without a
/// length, "Downloading (%d)" (ratio -1). A report that finds the thread detached from its
/// session throws OperationCanceled, which ends the transfer. The complete download is checked
/// under its temporary name, before it may take the destination's: it must be for destination,
/// must not be a web page ("Content-Type" "text/html") and must verify as promised (WalletError
/// "InvalidUpdateImage" otherwise).
class AutoUpdateDownloadClient : public http::HttpClient2 {
 public:
  AutoUpdateDownloadClient(AutoUpdateThread& owner, UpdateImageDigest promised,
                           std::u16string destination);

 protected:
  void on_progress(int kind, std::uint32_t a, std::uint32_t b) override;
  void verify_download(const std::u16string& temp_path, const std::u16string& destination) override;

 private:
  AutoUpdateThread& owner_;
  const UpdateImageDigest promised_;
  const std::u16string destination_;
};

/// The text and ratio of a download progress report of a bytes out of length (0: unknown).
struct DownloadProgress {
  std::u16string text;
  std::int32_t ratio;
};
DownloadProgress download_progress(std::uint32_t received, std::uint32_t length);

class AutoUpdateThread : public AsyncThread {
 public:
  AutoUpdateThread(Session& session, service::ServiceConfig config);

 protected:
  /// "check_new_version" and "download_update"; other names are ignored. Always true.
  bool run_task(const std::u16string& name) override;

  /// GET /service/autoupdate/latest/<application key> without Authorization; posts
  /// "version_check_complete" with every field of the answer and the task's "cookie". An answer
  /// without "version", "updated_at" or "image_url" fails with ClientError "ParameterRequired".
  /// "NoUpdate" (nothing published) completes the check with no fields but the cookie: nothing
  /// newer.
  void check_new_version();
  /// Posts "version_check_complete" with answer and the task's "cookie".
  void post_version_check(service::JsonObject answer);
  /// Downloads "image_url" through "temp_dir" to "file_path" (a template whose file name comes
  /// from the URL: the expansion must stay in the template's folder, which is created owner-only
  /// and must be the user's own, as the temporary folder), verifies it against "version",
  /// "sha256", "size", "signature" and "manifest_signature" before it takes its name
  /// (WalletError "InvalidUpdateImage"; a file already there stays) and posts
  /// "download_complete" with the file path, the content type and the task's "cookie".
  void download_update();

 private:
  friend class AutoUpdateDownloadClient;
};

}  // namespace tovr::wallet
