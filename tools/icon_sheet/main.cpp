// tovrin-icon-sheet: draws every picture of the artwork library at 16, 32 and 64 pixels on a
// light and a dark background into one PNG, so the whole set can be judged at a glance. Pictures
// larger than an icon are also drawn at their own size at the end. Any file that QtSvg cannot
// load, or that makes it warn (an unsupported feature), fails the run.
//
//   tovrin-icon-sheet OUT.png [--only PREFIX] [--zoom N] [--columns N]
//
// --only keeps the resource paths that start with PREFIX ("icons/record/"); --zoom enlarges the
// finished sheet N times without smoothing, to look at single pixels.

#include <QDirIterator>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>
#include <algorithm>
#include <cstdio>

namespace {

QStringList g_warnings;
QString g_loading;  // the file being checked, named in the warnings it causes

void collect_warnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
  // Start-up notices of the platform (no runtime folder, ...) come before any file is loaded.
  if (type != QtDebugMsg && type != QtInfoMsg && !g_loading.isEmpty())
    g_warnings << g_loading + ": " + text;
}

// Loads every file once on its own, so that each warning names the file that caused it.
QStringList unreadable(const QStringList& paths) {
  QStringList bad;
  for (const QString& path : paths) {
    g_loading = path;
    if (!QSvgRenderer(path).isValid()) bad << path;
  }
  g_loading.clear();  // drawing repeats the same warnings: they were counted once here
  return bad;
}

struct Options {
  QString out;
  QString only;
  int zoom = 1;
  int columns = 5;
};

bool parse(const QStringList& args, Options& o) {
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--only" && has_value) {
      o.only = args[++i];
    } else if (a == "--zoom" && has_value) {
      o.zoom = std::clamp(args[++i].toInt(), 1, 8);
    } else if (a == "--columns" && has_value) {
      o.columns = std::clamp(args[++i].toInt(), 1, 20);
    } else if (!a.startsWith("--") && o.out.isEmpty()) {
      o.out = a;
    } else {
      return false;
    }
  }
  return !o.out.isEmpty();
}

// Every SVG of the library except the small-size variants, which are drawn in the 16 column of
// the picture they belong to.
QStringList picture_paths(const QString& only) {
  QStringList paths;
  for (const QString& root : {QStringLiteral(":/icons"), QStringLiteral(":/forms")}) {
    QDirIterator it(root, {"*.svg"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (QFileInfo(path).dir().dirName() == "16") continue;
      if (!only.isEmpty() && !path.mid(2).startsWith(only)) continue;
      paths << path;
    }
  }
  paths.sort();
  return paths;
}

QString small_variant(const QString& path) {
  const QFileInfo info(path);
  const QString variant = info.path() + "/16/" + info.fileName();
  return QFileInfo::exists(variant) ? variant : QString();
}

constexpr int kSizes[] = {16, 32, 64};
constexpr int kGap = 8;
constexpr int kPanel = 16 + 32 + 64 + 4 * kGap;  // one background with the three sizes
constexpr int kCellW = 2 * kPanel + 2 * kGap;
constexpr int kCellH = 64 + 2 * kGap + 18;
constexpr int kHeaderH = 28;
const QColor kLight(0xfa, 0xfa, 0xfb);
const QColor kDark(0x2a, 0x2c, 0x30);

// Draws the file into box, keeping its aspect ratio, centred.
bool draw(QPainter& p, const QString& file, const QRectF& box) {
  QSvgRenderer renderer(file);
  if (!renderer.isValid()) return false;
  QSizeF size = renderer.defaultSize();
  if (size.isEmpty()) size = box.size();
  size.scale(box.size(), Qt::KeepAspectRatio);
  const QRectF target(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
  renderer.render(&p, target);
  return true;
}

struct Layout {
  QStringList paths;
  QStringList large;  // pictures bigger than an icon, drawn again at their own size
  int rows = 0;
  int height = 0;
  int width = 0;
};

QString group_of(const QString& path) { return QFileInfo(path).path().mid(2); }

Layout plan(const QStringList& paths, int columns) {
  Layout l;
  l.paths = paths;
  l.width = columns * kCellW + kGap;
  int y = 0;
  QString group;
  int col = 0;
  for (const QString& path : paths) {
    if (group_of(path) != group) {
      group = group_of(path);
      if (col != 0) y += kCellH;
      y += kHeaderH;
      col = 0;
    }
    if (++col == columns) {
      y += kCellH;
      col = 0;
    }
    const QSize natural = QSvgRenderer(path).defaultSize();
    if (natural.width() > 64 || natural.height() > 64) l.large << path;
  }
  if (col != 0) y += kCellH;
  int x = kGap, row_h = 0;
  if (!l.large.isEmpty()) y += kHeaderH;
  for (const QString& path : l.large) {
    const QSize s = QSvgRenderer(path).defaultSize();
    const int w = s.width() * 2 + 3 * kGap;
    if (x + w > l.width && x > kGap) {
      y += row_h + 18;
      x = kGap;
      row_h = 0;
    }
    x += w;
    row_h = std::max(row_h, s.height() + 2 * kGap);
  }
  l.height = y + row_h + (l.large.isEmpty() ? 0 : 18) + kGap;
  return l;
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(collect_warnings);
  QGuiApplication app(argc, argv);
  Options o;
  if (!parse(app.arguments(), o)) {
    std::fprintf(stderr,
                 "usage: tovrin-icon-sheet OUT.png [--only PREFIX] [--zoom N] [--columns N]\n");
    return 2;
  }
  const QStringList paths = picture_paths(o.only);
  if (paths.isEmpty()) {
    std::fprintf(stderr, "tovrin-icon-sheet: no pictures match\n");
    return 1;
  }
  QStringList all_files = paths;
  for (const QString& path : paths) {
    if (const QString v = small_variant(path); !v.isEmpty()) all_files << v;
  }
  QStringList failed = unreadable(all_files);
  const Layout l = plan(paths, o.columns);

  QImage sheet(l.width, l.height, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor(0xe4, 0xe6, 0xea));
  QPainter p(&sheet);
  QFont label("DejaVu Sans");
  label.setPixelSize(11);
  QFont header = label;
  header.setPixelSize(14);
  header.setBold(true);

  int y = 0, col = 0;
  QString group;
  for (const QString& path : paths) {
    if (group_of(path) != group) {
      group = group_of(path);
      if (col != 0) y += kCellH;
      col = 0;
      p.setFont(header);
      p.setPen(Qt::black);
      p.drawText(QRect(kGap, y, l.width, kHeaderH), Qt::AlignVCenter, ":/" + group);
      y += kHeaderH;
    }
    const int x = kGap + col * kCellW;
    for (int panel = 0; panel < 2; ++panel) {
      const int px = x + panel * (kPanel + kGap);
      p.fillRect(QRect(px, y, kPanel, 64 + 2 * kGap), panel == 0 ? kLight : kDark);
      int ix = px + kGap;
      for (const int s : kSizes) {
        const QString variant = s == 16 ? small_variant(path) : QString();
        const QRect box(ix, y + kGap + 64 - s, s, s);
        draw(p, variant.isEmpty() ? path : variant, box);
        ix += s + kGap;
      }
    }
    p.setFont(label);
    p.setPen(QColor(0x30, 0x33, 0x38));
    QString name = QFileInfo(path).completeBaseName();
    if (!small_variant(path).isEmpty()) name += "  (+16)";
    p.drawText(QRect(x, y + 64 + 2 * kGap, kCellW - kGap, 18), Qt::AlignLeft | Qt::AlignVCenter,
               name);
    if (++col == o.columns) {
      y += kCellH;
      col = 0;
    }
  }
  if (col != 0) y += kCellH;

  if (!l.large.isEmpty()) {
    p.setFont(header);
    p.setPen(Qt::black);
    p.drawText(QRect(kGap, y, l.width, kHeaderH), Qt::AlignVCenter, "At their own size");
    y += kHeaderH;
  }
  int x = kGap, row_h = 0;
  for (const QString& path : l.large) {
    const QSize s = QSvgRenderer(path).defaultSize();
    const int w = s.width() * 2 + 3 * kGap;
    if (x + w > l.width && x > kGap) {
      y += row_h + 18;
      x = kGap;
      row_h = 0;
    }
    for (int panel = 0; panel < 2; ++panel) {
      const QRect box(x + panel * (s.width() + kGap), y, s.width() + kGap, s.height() + 2 * kGap);
      p.fillRect(box, panel == 0 ? kLight : kDark);
      draw(p, path, box.adjusted(kGap / 2, kGap, -kGap / 2, -kGap));
    }
    p.setFont(label);
    p.setPen(QColor(0x30, 0x33, 0x38));
    p.drawText(QRect(x, y + s.height() + 2 * kGap, w, 18), Qt::AlignLeft | Qt::AlignVCenter,
               path.mid(2));
    x += w;
    row_h = std::max(row_h, s.height() + 2 * kGap);
  }
  p.end();

  const QImage out = o.zoom > 1 ? sheet.scaled(sheet.size() * o.zoom) : sheet;
  if (!out.save(o.out, "PNG")) {
    std::fprintf(stderr, "tovrin-icon-sheet: cannot write %s\n", qPrintable(o.out));
    return 1;
  }
  for (const QString& f : failed) std::fprintf(stderr, "cannot render: %s\n", qPrintable(f));
  for (const QString& w : g_warnings) std::fprintf(stderr, "warning: %s\n", qPrintable(w));
  std::printf("%s: %lld pictures\n", qPrintable(o.out), static_cast<long long>(paths.size()));
  return failed.isEmpty() && g_warnings.isEmpty() ? 0 : 1;
}
