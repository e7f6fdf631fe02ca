/*
 * Decides whether a link target may be opened and opens it. open() asks openable_url for a checked
 * URL, then either hands that URL to the open function or passes the raw target to the refusal
 * display. The default constructor wires these to the desktop services and to a modal message box.
 */
#include "ui/markup/link_opener.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>

namespace tovr::ui {

namespace {

void show_in_message_box(const QString& target) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Tovrin Wallet"),
                  QObject::tr("This link was not opened: only web (http, https) and e-mail "
                              "(mailto) links are opened.\n\n%1")
                      .arg(target),
                  QMessageBox::Ok, QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);  // the target is shown as it is, never as markup
  box.exec();
}

}  // namespace

LinkOpener::LinkOpener()
    : LinkOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); },
                 show_in_message_box) {}

LinkOpener::LinkOpener(OpenUrl open, ShowRefused show_refused)
    : open_(std::move(open)), show_refused_(std::move(show_refused)) {}

std::optional<QUrl> LinkOpener::openable_url(const QString& target) {
  // Strict mode makes a URL with errors in it invalid instead of tolerated, so such a target is
  // refused below.
  const QUrl url(target.trimmed(), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme == u"http" || scheme == u"https") {
    if (url.host().isEmpty()) return std::nullopt;
    return url;
  }
  if (scheme == u"mailto") {
    if (url.path().isEmpty()) return std::nullopt;
    return url;
  }
  return std::nullopt;
}

LinkOpener::Result LinkOpener::open(const QString& target) const {
  const auto url = openable_url(target);
  if (!url) {
    if (show_refused_) show_refused_(target);
    return Result::Refused;
  }
  // An allowed URL with no open function set counts as Failed.
  return open_ && open_(*url) ? Result::Opened : Result::Failed;
}

}  // namespace tovr::ui
