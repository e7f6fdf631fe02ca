/*
 * Reads each look's three templates from the resources once and renders header and fields pages
 * from markup that the app layer builds out of the templates and one record. Rendering errors pass
 * through to the caller as MarkupError.
 */
#include "ui/markup/record_view_pages.h"

#include <QFile>

#include "ui/markup/markup_renderer.h"

namespace tovr::ui {

namespace {

std::u16string read_template(const QString& path) {
  QFile file(path);
  // A missing or unreadable resource gives an empty template.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).toStdU16String();
}

app::RecordViewTemplates load(const QString& prefix, std::u16string link_colour) {
  // Prefix "record_" gives ":/markup/record_header.xml", ":/markup/record_fields.xml" and
  // ":/markup/record_field_row.xml".
  return {read_template(QStringLiteral(":/markup/%1header.xml").arg(prefix)),
          read_template(QStringLiteral(":/markup/%1fields.xml").arg(prefix)),
          read_template(QStringLiteral(":/markup/%1field_row.xml").arg(prefix)),
          std::move(link_colour)};
}

}  // namespace

const app::RecordViewTemplates& record_view_templates(RecordViewLook look) {
  // Link colours readable on each look's background.
  static const app::RecordViewTemplates docked = load(QStringLiteral("record_"), u"#FF1A5FB4");
  static const app::RecordViewTemplates floating = load(QStringLiteral("floating_"), u"#FF81A2FF");
  return look == RecordViewLook::Docked ? docked : floating;
}

std::unique_ptr<MarkupPage> render_record_header(const app::RecordViewTemplates& templates,
                                                 const app::RecordViewData& data, bool masked) {
  // The app layer builds the markup text as UTF-16; it is converted to QString and rendered.
  return render_markup(
      QString::fromStdU16String(app::build_header_markup(templates, data, masked)));
}

std::unique_ptr<MarkupPage> render_record_fields(const app::RecordViewTemplates& templates,
                                                 const app::RecordViewData& data, bool masked) {
  return render_markup(
      QString::fromStdU16String(app::build_fields_markup(templates, data, masked)));
}

}  // namespace tovr::ui
