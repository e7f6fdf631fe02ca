#pragma once
// Thread 2 of the session: the update check and the download of an update image. The check
// needs no account and sends none; the image is accepted only when its SHA-256 and Ed25519
// signature from the check's answer verify against the configured public key.
#include <cstdint>
#include <string>

#include "service/http_client2.h"
#include "session/async_thread.h"

namespace tovr::wallet {

class AutoUpdateThread;

/// The client of one image download (user agent "Tovrin", time-out 90 s, no redirects followed,
/// the configuration's CA file). Its progress goes to the owning thread as status 1 reports
/// "Downloading (%d/%d)" (received and length, ratio received x 1024 / length) or, without a
/// length, "Downloading (%d)" (ratio -1). A report that finds the thread detached from its
/// session throws OperationCanceled, which ends the transfer.
class AutoUpdateDownloadClient : public http::HttpClient2 {
 public:
  explicit AutoUpdateDownloadClient(AutoUpdateThread& owner);

 protected:
  void on_progress(int kind, std::uint32_t a, std::uint32_t b) override;

 private:
  AutoUpdateThread& owner_;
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
  void check_new_version();
  /// Downloads "image_url" through "temp_dir" to "file_path", verifies it against "sha256" and
  /// "signature" (WalletError "InvalidUpdateImage", the file deleted) and posts
  /// "download_complete" with the file path, the content type and the task's "cookie".
  void download_update();

 private:
  friend class AutoUpdateDownloadClient;
};

}  // namespace tovr::wallet
