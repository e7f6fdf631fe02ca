#pragma once
// The one way the application opens links (record values, pages of the service): web pages
// (http, https) and e-mail addresses (mailto) go to the desktop's handlers; anything else, such
// as file:, javascript: or an application's own scheme, is shown to the user and not opened.
// GUI thread only.
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace tovr::ui {

class LinkOpener {
 public:
  /// Hands a URL to the desktop; answers whether that worked.
  using OpenUrl = std::function<bool(const QUrl& url)>;
  /// Tells the user that target was not opened.
  using ShowRefused = std::function<void(const QString& target)>;

  /// Opens through QDesktopServices; a refused link is shown in a message box over the active
  /// window.
  LinkOpener();
  /// With other ways to open and to show (tests).
  LinkOpener(OpenUrl open, ShowRefused show_refused);

  enum class Result {
    Opened,
    Failed,   ///< allowed, but the desktop could not open it (nothing is shown)
    Refused,  ///< not a web or e-mail link: shown, not opened
  };
  Result open(const QString& target) const;

  /// The URL target names when it may be opened: a well-formed http or https URL with a host, or
  /// a mailto URL with an address. Surrounding white space is ignored.
  static std::optional<QUrl> openable_url(const QString& target);

 private:
  OpenUrl open_;
  ShowRefused show_refused_;
};

}  // namespace tovr::ui
