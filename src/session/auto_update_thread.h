#pragma once
// Thread 2 of the session: the update check and the download of an update image. The check
// needs no account and sends none; the image is downloaded only when the check's answer verifies
// against the configured public key (session/update_image.h: the signed manifest of its version,
// SHA-256 and size), and accepted only with that size and SHA-256.
#include <cstdint>
#include <string>

#include "service/http_client2.h"
#include "session/async_thread.h"
#include "session/update_image.h"

namespace tovr::wallet {

class AutoUpdateThread;

/// The client of one image download (user agent "Tovrin", time-out 90 s, no redirects followed,
/// the configuration's CA file). Every received byte goes through an UpdateImageStream of the
/// promise, so the transfer fails (InvalidUpdateImage) as soon as it passes the signed size. Its
/// progress goes to the owning thread as status 1 reports
/// "Downloading (%d/%d)" (received and length, ratio received x 1024 / length) or, without a
/// length, "Downloading (%d)" (ratio -1). A report that finds the thread detached from its
/// session throws OperationCanceled, which ends the transfer. The complete download is checked
/// under its temporary name, before it may take the destination's: it must be for destination,
/// must not be a web page ("Content-Type" "text/html") and must have the signed size and SHA-256
/// (WalletError "InvalidUpdateImage" otherwise).
class AutoUpdateDownloadClient : public http::HttpClient2 {
 public:
  AutoUpdateDownloadClient(AutoUpdateThread& owner, UpdateImageDigest promised,
                           std::u16string destination);

 protected:
  void on_progress(int kind, std::uint32_t a, std::uint32_t b) override;
  void on_response_chunk(const char* data, std::uint32_t length) override;
  void verify_download(const std::u16string& temp_path, const std::u16string& destination) override;

 private:
  AutoUpdateThread& owner_;
  UpdateImageStream image_;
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
  /// and must be the user's own, as the temporary folder) and posts "download_complete" with the
  /// file path, the content type and the task's "cookie". Before anything is sent, the URL must
  /// be HTTPS, or plain HTTP to a loopback development service (WinHttpError 12005 otherwise),
  /// and "manifest_signature" must verify over "version", "sha256" and "size" (WalletError
  /// "InvalidUpdateImage" otherwise); the bytes are then hashed as they stream in, more than
  /// "size" of them end the transfer at once, and only an image of that size and SHA-256 takes
  /// its name (InvalidUpdateImage otherwise; a file already there stays).
  void download_update();

 private:
  friend class AutoUpdateDownloadClient;
};

}  // namespace tovr::wallet
