#pragma once
// CAdView: the sign-up banner of pane 2504, shown while no account is signed in. The banner is
// drawn centred; a click on it (or Enter or Space while it has the focus) asks for the service's
// sign-up page to be opened in the browser. A click beside the banner does nothing. GUI thread
// only.
#include <QUrl>
#include <QWidget>

namespace tovr::ui {

class CAdView : public QWidget {
  Q_OBJECT

 public:
  /// sign_up_page: where a click leads.
  explicit CAdView(QUrl sign_up_page, QWidget* parent = nullptr);

  /// Where the banner is drawn: centred in the view, at its own size.
  QRect banner_rect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  /// The banner was clicked: the owner opens the page.
  void sign_up_requested(const QUrl& page);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void open_page();

  QUrl page_;
};

}  // namespace tovr::ui
