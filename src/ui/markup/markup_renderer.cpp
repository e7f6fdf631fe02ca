/*
 * Builds a MarkupPage's widget tree from parsed markup. render_markup parses the text, then one
 * Builder walks the tree depth first from the Page element. Each build_* method reads its
 * element's attributes through an AttributeReader, splits its children into property elements and
 * content, creates its widget already parented, builds its children into its layout, and passes
 * the widget through finish, which applies the attributes every element shares and returns a Built
 * telling the parent how to place it. The font and text colour flow down as a TextStyle. Errors
 * are thrown as MarkupError; the Builder also keeps radio groups by GroupName and remembers the
 * last ScrollViewer so build_page can hand the page its root scroll area.
 */
#include "ui/markup/markup_renderer.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QRadioButton>
#include <QScrollArea>
#include <QTextCursor>
#include <map>
#include <optional>
#include <vector>

#include "ui/markup/markup_document.h"
#include "ui/markup/markup_edit_box.h"
#include "ui/markup/markup_error.h"
#include "ui/markup/markup_image.h"
#include "ui/markup/markup_panel.h"
#include "ui/markup/markup_shape.h"
#include "ui/markup/markup_text_block.h"
#include "ui/markup/markup_values.h"

namespace tovr::ui {

namespace {

// Same property name MarkupPage::element_by_tag reads.
const char* const kTagProperty = "markupTag";

// Thrown for known elements in the wrong place, with the line and a short description.
[[noreturn]] void misplaced(qint64 line, const QString& what) {
  throw MarkupError(u"MisplacedElement", markup_detail(line, what));
}

[[noreturn]] void unknown_element(const MarkupNode& node) {
  throw MarkupError(u"UnknownElement", markup_detail(node.line, node.name));
}

// Whitespace-only text between elements; skipped almost everywhere so indentation in markup never
// counts as content.
bool is_blank(const MarkupNode& node) { return node.is_text() && node.text.trimmed().isEmpty(); }

// What flows down the tree: the font and text colour of everything inside.
struct TextStyle {
  QFont font;
  // Empty means no colour was given anywhere above, and widgets keep their palette's text colours.
  std::optional<QColor> foreground;
};

// Where an element sits in its parent.
struct Placement {
  int row = 0;
  int column = 0;
  int row_span = 1;
  int column_span = 1;
  // Empty alignment means Stretch: the layout lets the child fill its cell.
  Qt::Alignment alignment;
};

// The attributes every element takes.
struct Common {
  // Each is empty when the attribute is absent, so finish sets only the limits actually given.
  std::optional<int> width, height, min_width, min_height, max_width, max_height;
  QMargins margin;
  Placement placement;
  std::optional<QString> tooltip, tag, name, accessible_name;
  // Index in the Visibility choice list: 0 Visible, 1 Collapsed, 2 Hidden.
  int visibility = 0;  // Visible, Collapsed, Hidden
};

// A built element: the widget that goes into the parent's layout, and how.
struct Built {
  QWidget* widget = nullptr;
  Placement placement;
  // build_grid uses these so that a fixed-size column or row never overrides an explicit Width or
  // Height.
  bool has_width = false;   // Width was given
  bool has_height = false;  // Height was given
};

// An element's children split into property elements (<Border.Background>) and content.
struct Children {
  // std::map keeps one entry per property name, which is how split_children detects a property
  // given twice.
  std::map<QString, const MarkupNode*> properties;  // by property name ("Background")
  std::vector<const MarkupNode*> content;           // elements, and texts that are not blank
};

// Splits the non-blank children: a dotted name is a property element "Owner.Property", which must
// name this element exactly and an allowed property, carry no attributes and appear once. Example:
// inside a Border, "Border.Background" is stored under "Background", while "Grid.Background" is an
// UnknownElement error; everything else, including text, is content.
Children split_children(const MarkupNode& node, const QStringList& allowed_properties) {
  Children children;
  for (const MarkupNode& child : node.children) {
    if (is_blank(child)) continue;
    // Text nodes never count as property elements, even when the text holds a dot.
    const qsizetype dot = child.is_text() ? -1 : child.name.indexOf(u'.');
    if (dot < 0) {
      children.content.push_back(&child);
      continue;
    }
    const QString owner = child.name.left(dot);
    const QString property = child.name.mid(dot + 1);
    if (owner != node.name || !allowed_properties.contains(property)) unknown_element(child);
    if (!child.attributes.empty()) {
      throw MarkupError(u"UnknownAttribute",
                        markup_detail(child.line, child.attributes.front().first +
                                                      QStringLiteral(" on ") + child.name));
    }
    if (children.properties.count(property))
      misplaced(child.line, child.name + QStringLiteral(" given twice"));
    children.properties[property] = &child;
  }
  return children;
}

// The element children of a property element (texts are not allowed there).
std::vector<const MarkupNode*> property_elements(const MarkupNode& property) {
  std::vector<const MarkupNode*> out;
  for (const MarkupNode& child : property.children) {
    if (is_blank(child)) continue;
    // Non-blank text inside a property element is refused; it must hold elements only.
    if (child.is_text()) misplaced(child.line, QStringLiteral("text inside ") + property.name);
    out.push_back(&child);
  }
  return out;
}

// Reports the first content item past the allowed count: allowed 0 refuses any content, 1 allows a
// single child.
void refuse_content(const MarkupNode& node, const Children& children, std::size_t allowed) {
  if (children.content.size() <= allowed) return;
  const MarkupNode& extra = *children.content[allowed];
  misplaced(extra.line, extra.is_text() ? QStringLiteral("text inside ") + node.name
                                        : extra.name + QStringLiteral(" inside ") + node.name);
}

class Builder {
 public:
  explicit Builder(MarkupPage* page) : page_(page) {}

  void build_page(const MarkupNode& root) {
    // A dotted root is reported as an unknown element, any other wrong root as misplaced.
    if (root.name != u"Page") {
      if (root.name.contains(u'.')) unknown_element(root);
      misplaced(root.line, QStringLiteral("the root element must be Page, not ") + root.name);
    }
    AttributeReader attributes(root);
    // The page's text style starts from the application font with no colour.
    const TextStyle style = read_text_style(attributes, desktop_style());
    // The page accepts a Name but does not use it.
    attributes.take(u"Name");
    attributes.take(u"x:Name");
    const Children children = split_children(root, {QStringLiteral("Background")});
    if (auto brush = read_brush(attributes, u"Background", children)) page_->set_background(*brush);
    attributes.finish();
    // A page holds at most one element; that element arranges the rest.
    refuse_content(root, children, 1);

    auto* layout = new QVBoxLayout(page_);
    // No margins or spacing here: the single child's own margin decides where it sits.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (children.content.empty()) return;
    const Built child = build_element(*children.content.front(), style, page_);
    layout->addWidget(child.widget, 0, child.placement.alignment);
    // A ScrollViewer that is the page's element (with or without a margin around it).
    if (last_scroll_area_ && last_scroll_outer_ == child.widget) {
      page_->set_root_scroll_area(last_scroll_area_);
    }
  }

 private:
  // ---- Attributes ----------------------------------------------------------------------------

  static TextStyle desktop_style() { return {QGuiApplication::font(), std::nullopt}; }

  // Starts from the inherited style and overrides only the font and colour attributes present on
  // this element.
  TextStyle read_text_style(AttributeReader& attributes, const TextStyle& inherited) {
    TextStyle style = inherited;
    if (auto family = attributes.take(u"FontFamily")) style.font.setFamilies({family->trimmed()});
    if (auto size = attributes.number(u"FontSize")) {
      // FontSize must be in (0, 1000].
      if (*size <= 0 || *size > 1000) attributes.invalid(u"FontSize", QString::number(*size));
      // 12 is the desktop font's size: pages scale with the user's font.
      const QFont desktop = QGuiApplication::font();
      if (desktop.pointSizeF() > 0) {
        // Example: desktop font 9 pt and FontSize 16 give 9 * 16 / 12 = 12 pt.
        style.font.setPointSizeF(desktop.pointSizeF() * *size / 12.0);
      } else {
        // Desktop fonts set in pixels scale the same way: 16 px and FontSize 18 give 24 px, never
        // less than 1.
        style.font.setPixelSize(qMax(1, qRound(desktop.pixelSize() * *size / 12.0)));
      }
    }
    if (auto weight = attributes.font_weight(u"FontWeight")) style.font.setWeight(*weight);
    if (auto font_style = attributes.choice(
            u"FontStyle",
            {QStringLiteral("Normal"), QStringLiteral("Italic"), QStringLiteral("Oblique")})) {
      // The index follows the choice list: 0 Normal, 1 Italic, 2 Oblique.
      style.font.setStyle(*font_style == 0   ? QFont::StyleNormal
                          : *font_style == 1 ? QFont::StyleItalic
                                             : QFont::StyleOblique);
    }
    if (auto colour = attributes.colour(u"Foreground")) style.foreground = *colour;
    return style;
  }

  // Takes every attribute shared by all elements; it is static because nothing here depends on the
  // Builder's state.
  static Common read_common(AttributeReader& attributes) {
    Common common;
    common.width = attributes.length(u"Width");
    common.height = attributes.length(u"Height");
    common.min_width = attributes.length(u"MinWidth");
    common.min_height = attributes.length(u"MinHeight");
    common.max_width = attributes.length(u"MaxWidth");
    common.max_height = attributes.length(u"MaxHeight");
    common.margin = attributes.thickness(u"Margin").value_or(QMargins());
    if (auto h = attributes.choice(u"HorizontalAlignment",
                                   {QStringLiteral("Stretch"), QStringLiteral("Left"),
                                    QStringLiteral("Center"), QStringLiteral("Right")})) {
      // Index 0, Stretch, adds no flag, so the child fills its cell horizontally.
      static const Qt::Alignment kHorizontal[] = {
          {}, Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
      common.placement.alignment |= kHorizontal[*h];
    }
    if (auto v = attributes.choice(u"VerticalAlignment",
                                   {QStringLiteral("Stretch"), QStringLiteral("Top"),
                                    QStringLiteral("Center"), QStringLiteral("Bottom")})) {
      static const Qt::Alignment kVertical[] = {
          {}, Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
      common.placement.alignment |= kVertical[*v];
    }
    common.visibility =
        attributes
            .choice(u"Visibility", {QStringLiteral("Visible"), QStringLiteral("Collapsed"),
                                    QStringLiteral("Hidden")})
            .value_or(0);
    // Tooltip, tag and names stay empty when absent, and finish then leaves the widget's values
    // alone.
    common.tooltip = attributes.take(u"ToolTip");
    common.tag = attributes.take(u"Tag");
    common.name = attributes.take(u"x:Name");
    // When both Name and x:Name are given, Name wins.
    if (auto name = attributes.take(u"Name")) common.name = name;
    common.accessible_name = attributes.take(u"AutomationProperties.Name");
    // Row and column are limited to 0..1000 and spans to 1..1000 here; build_grid clamps them
    // further to the real grid.
    common.placement.row = attributes.integer(u"Grid.Row", 0, 1000).value_or(0);
    common.placement.column = attributes.integer(u"Grid.Column", 0, 1000).value_or(0);
    common.placement.row_span = attributes.integer(u"Grid.RowSpan", 1, 1000).value_or(1);
    common.placement.column_span = attributes.integer(u"Grid.ColumnSpan", 1, 1000).value_or(1);
    return common;
  }

  // A brush from an attribute (a colour) or a property element of the same name.
  std::optional<QBrush> read_brush(AttributeReader& attributes, QStringView name,
                                   const Children& children) {
    const QString property = name.toString();
    auto element = children.properties.find(property);
    // Read before the branch so the attribute is consumed from the reader in every case.
    std::optional<QColor> colour = attributes.colour(name);
    if (element == children.properties.end()) {
      if (colour) return QBrush(*colour);
      return std::nullopt;
    }
    if (colour) misplaced(element->second->line, property + QStringLiteral(" given twice"));
    const auto brushes = property_elements(*element->second);
    if (brushes.size() != 1) {
      misplaced(element->second->line,
                element->second->name + QStringLiteral(" must hold one brush"));
    }
    return build_brush(*brushes.front());
  }

  // SolidColorBrush takes Color (transparent when absent) and no content. Gradient brushes take
  // stops either as direct content or inside GradientStops; linear ones default from (0,0) to
  // (1,1), radial ones to centre and origin (0.5,0.5) with radius 0.5.
  QBrush build_brush(const MarkupNode& node) {
    AttributeReader attributes(node);
    if (node.name == u"SolidColorBrush") {
      const auto colour = attributes.colour(u"Color");
      attributes.finish();
      // An element with only whitespace inside still counts as empty.
      if (!node.children.empty() && !(node.children.size() == 1 && is_blank(node.children[0]))) {
        misplaced(node.line, QStringLiteral("content inside SolidColorBrush"));
      }
      return QBrush(colour.value_or(Qt::transparent));
    }
    const bool linear = node.name == u"LinearGradientBrush";
    if (!linear && node.name != u"RadialGradientBrush") {
      // A dotted name or text where a brush belongs is reported as misplaced rather than unknown.
      if (node.name.contains(u'.') || node.is_text()) misplaced(node.line, node.name);
      unknown_element(node);
    }
    const Children children = split_children(node, {QStringLiteral("GradientStops")});
    std::vector<const MarkupNode*> stops = children.content;
    if (auto it = children.properties.find(QStringLiteral("GradientStops"));
        it != children.properties.end()) {
      // Stops given both directly and inside GradientStops are refused.
      if (!stops.empty()) misplaced(node.line, QStringLiteral("gradient stops given twice"));
      stops = property_elements(*it->second);
    }
    QGradient gradient;
    if (linear) {
      const QPointF start = attributes.point(u"StartPoint").value_or(QPointF(0, 0));
      const QPointF end = attributes.point(u"EndPoint").value_or(QPointF(1, 1));
      gradient = QLinearGradient(start, end);
    } else {
      const QPointF center = attributes.point(u"Center").value_or(QPointF(0.5, 0.5));
      const QPointF origin = attributes.point(u"GradientOrigin").value_or(center);
      const double radius = attributes.number(u"RadiusX").value_or(0.5);
      // QRadialGradient is circular, so a RadiusY different from RadiusX is rejected.
      if (auto radius_y = attributes.number(u"RadiusY"); radius_y && *radius_y != radius) {
        attributes.invalid(u"RadiusY", QString::number(*radius_y));
      }
      gradient = QRadialGradient(center, radius, origin);
    }
    attributes.finish();
    // ObjectMode makes the 0..1 points relative to the painted shape's bounding rect, so (0,0) to
    // (1,1) runs corner to corner at any widget size.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    for (const MarkupNode* stop : stops) {
      if (stop->name != u"GradientStop") {
        if (stop->is_text()) misplaced(stop->line, QStringLiteral("text inside ") + node.name);
        misplaced(stop->line, stop->name + QStringLiteral(" inside ") + node.name);
      }
      AttributeReader stop_attributes(*stop);
      const QColor colour = stop_attributes.colour(u"Color").value_or(Qt::transparent);
      const double offset = stop_attributes.number(u"Offset").value_or(0);
      // Offset must lie in 0..1; absent means 0.
      if (offset < 0 || offset > 1) stop_attributes.invalid(u"Offset", QString::number(offset));
      stop_attributes.finish();
      gradient.setColorAt(offset, colour);
    }
    return QBrush(gradient);
  }

  // ---- Elements ------------------------------------------------------------------------------

  // Every widget is made with its parent at once, so that an error part way leaves nothing behind.
  Built build_element(const MarkupNode& node, const TextStyle& inherited, QWidget* parent) {
    if (node.is_text())
      misplaced(node.line, QStringLiteral("text \"%1\"").arg(node.text.trimmed().left(40)));
    if (node.name == u"Grid") return build_grid(node, inherited, parent);
    if (node.name == u"StackPanel") return build_stack_panel(node, inherited, parent);
    if (node.name == u"Border") return build_border(node, inherited, parent);
    if (node.name == u"ScrollViewer") return build_scroll_viewer(node, inherited, parent);
    if (node.name == u"TextBlock") return build_text_block(node, inherited, parent);
    if (node.name == u"Image") return build_image(node, parent);
    if (node.name == u"Rectangle" || node.name == u"Line") return build_shape(node, parent);
    if (node.name == u"EditBox") return build_edit_box(node, inherited, parent);
    if (node.name == u"CheckBox" || node.name == u"RadioButton")
      return build_toggle(node, inherited, parent);
    if (node.name == u"Page") misplaced(node.line, QStringLiteral("Page inside another element"));
    static const QStringList kInline = {QStringLiteral("Run"),
                                        QStringLiteral("Bold"),
                                        QStringLiteral("Italic"),
                                        QStringLiteral("Underline"),
                                        QStringLiteral("LineBreak"),
                                        QStringLiteral("Hyperlink"),
                                        QStringLiteral("GradientStop"),
                                        QStringLiteral("SolidColorBrush"),
                                        QStringLiteral("LinearGradientBrush"),
                                        QStringLiteral("RadialGradientBrush"),
                                        QStringLiteral("ColumnDefinition"),
                                        QStringLiteral("RowDefinition")};
    if (kInline.contains(node.name))
      misplaced(node.line, node.name + QStringLiteral(" outside its place"));
    unknown_element(node);
  }

  // Applies the common attributes to an element's widget and answers what goes into the parent.
  // Own widgets keep the margin as their contents margins (they paint inside them); Qt's widgets
  // get a plain panel around them that holds the margin.
  Built finish(QWidget* widget, const Common& common, bool own_widget) {
    // Captures the placement before any holder is made, so the parent places the holder the same
    // way.
    Built built{widget, common.placement, common.width.has_value(), common.height.has_value()};
    const QMargins size_margin = own_widget ? common.margin : QMargins();
    if (own_widget) widget->setContentsMargins(common.margin);
    const int extra_width = size_margin.left() + size_margin.right();
    const int extra_height = size_margin.top() + size_margin.bottom();
    if (common.min_width) widget->setMinimumWidth(*common.min_width + extra_width);
    if (common.min_height) widget->setMinimumHeight(*common.min_height + extra_height);
    if (common.max_width) widget->setMaximumWidth(*common.max_width + extra_width);
    if (common.max_height) widget->setMaximumHeight(*common.max_height + extra_height);
    if (common.width) widget->setFixedWidth(*common.width + extra_width);
    if (common.height) widget->setFixedHeight(*common.height + extra_height);
    if (common.tooltip) widget->setToolTip(*common.tooltip);
    if (common.tag) widget->setProperty(kTagProperty, *common.tag);
    if (common.name) widget->setObjectName(*common.name);
    if (common.accessible_name) widget->setAccessibleName(*common.accessible_name);
    // Tag and names stay on the inner widget; element_by_tag still finds it because it searches
    // all descendants.
    if (!own_widget && !common.margin.isNull()) {
      // Created under the widget's current parent; addWidget then moves the widget into the
      // holder.
      auto* holder = new MarkupPanel(widget->parentWidget());
      auto* layout = new QVBoxLayout(holder);
      layout->setContentsMargins(common.margin);
      layout->addWidget(widget);
      built.widget = holder;
    }
    // Hidden keeps its space in the layout while invisible; Collapsed gives it up.
    if (common.visibility == 2) {
      QSizePolicy policy = built.widget->sizePolicy();
      policy.setRetainSizeWhenHidden(true);
      built.widget->setSizePolicy(policy);
    }
    // Applied to the outer widget, so a holder and its margin disappear with the element.
    if (common.visibility != 0) built.widget->setVisible(false);
    return built;
  }

  // Sets the font and, when a colour is inherited, all three text roles, since labels, buttons and
  // edit fields draw their text with different palette roles.
  void apply_foreground(QWidget* widget, const TextStyle& style) {
    widget->setFont(style.font);
    if (!style.foreground) return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, *style.foreground);
    palette.setColor(QPalette::ButtonText, *style.foreground);
    palette.setColor(QPalette::Text, *style.foreground);
    widget->setPalette(palette);
  }

  // The panel is finished before its children are built, so they are created inside a widget that
  // already has its margin and size limits. Without definitions there is one column and one row of
  // the default length.
  Built build_grid(const MarkupNode& node, const TextStyle& inherited, QWidget* parent) {
    AttributeReader attributes(node);
    const TextStyle style = read_text_style(attributes, inherited);
    const Common common = read_common(attributes);
    const Children children =
        split_children(node, {QStringLiteral("Background"), QStringLiteral("ColumnDefinitions"),
                              QStringLiteral("RowDefinitions")});
    auto* panel = new MarkupPanel(parent);
    Built built = finish(panel, common, true);
    if (auto brush = read_brush(attributes, u"Background", children)) panel->set_background(*brush);
    attributes.finish();

    const std::vector<GridLength> columns =
        read_definitions(children, QStringLiteral("ColumnDefinitions"),
                         QStringLiteral("ColumnDefinition"), QStringLiteral("Width"));
    const std::vector<GridLength> rows =
        read_definitions(children, QStringLiteral("RowDefinitions"),
                         QStringLiteral("RowDefinition"), QStringLiteral("Height"));
    auto* layout = new QGridLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    set_stretches(layout, columns, true);
    set_stretches(layout, rows, false);

    for (const MarkupNode* child_node : children.content) {
      Built child = build_element(*child_node, style, panel);
      Placement& p = child.placement;
      // Positions past the last definition go to the last one: with 2 rows, Grid.Row 5 becomes 1,
      // and a RowSpan of 3 at row 1 becomes 1.
      p.row = qMin(p.row, static_cast<int>(rows.size()) - 1);
      p.column = qMin(p.column, static_cast<int>(columns.size()) - 1);
      p.row_span = qMin(p.row_span, static_cast<int>(rows.size()) - p.row);
      p.column_span = qMin(p.column_span, static_cast<int>(columns.size()) - p.column);
      // A child alone in a column (row) of fixed size takes that size, as it would stretch in
      // any other cell; an aligned child only keeps within it.
      const GridLength& column = columns[static_cast<std::size_t>(p.column)];
      // Example: a column of Width 80 and a child without Width or horizontal alignment is fixed
      // at 80; with Left, Center or Right it gets only a maximum of 80.
      if (p.column_span == 1 && column.kind == GridLength::Pixels && !child.has_width) {
        const int width = qRound(column.value);
        const bool aligned(p.alignment & Qt::AlignHorizontal_Mask);
        child.widget->setMaximumWidth(width);
        if (!aligned) child.widget->setMinimumWidth(width);
      }
      const GridLength& row = rows[static_cast<std::size_t>(p.row)];
      if (p.row_span == 1 && row.kind == GridLength::Pixels && !child.has_height) {
        const int height = qRound(row.value);
        const bool aligned(p.alignment & Qt::AlignVertical_Mask);
        child.widget->setMaximumHeight(height);
        if (!aligned) child.widget->setMinimumHeight(height);
      }
      // Alignment is handed to the layout so an aligned child keeps its own size within the cell.
      layout->addWidget(child.widget, p.row, p.column, p.row_span, p.column_span, p.alignment);
    }
    return built;
  }

  // Reads the definitions inside one property element, each of which must be the named element. A
  // missing attribute leaves the default length, and text parse_grid_length rejects is reported as
  // invalid. With no definitions at all one default length is returned, so the grid always has at
  // least one column and one row.
  std::vector<GridLength> read_definitions(const Children& children, const QString& property,
                                           const QString& element, const QString& attribute) {
    std::vector<GridLength> lengths;
    auto it = children.properties.find(property);
    if (it != children.properties.end()) {
      for (const MarkupNode* definition : property_elements(*it->second)) {
        if (definition->name != element)
          misplaced(definition->line,
                    definition->name + QStringLiteral(" inside ") + it->second->name);
        AttributeReader attributes(*definition);
        GridLength length;
        if (auto text = attributes.take(attribute)) {
          auto parsed = parse_grid_length(*text);
          if (!parsed) attributes.invalid(attribute, *text);
          length = *parsed;
        }
        attributes.finish();
        lengths.push_back(length);
      }
    }
    if (lengths.empty()) lengths.push_back(GridLength{});
    return lengths;
  }

  // Star lengths become layout stretches scaled by 100: "2*" gets 200 and "0.5*" 50, never less
  // than 1; pixel lengths become minimum sizes with no stretch, and other lengths get neither.
  static void set_stretches(QGridLayout* layout, const std::vector<GridLength>& lengths,
                            bool columns) {
    bool any_star = false;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      const int index = static_cast<int>(i);
      const GridLength& length = lengths[i];
      const int stretch = length.kind == GridLength::Star ? qMax(1, qRound(length.value * 100)) : 0;
      any_star = any_star || stretch > 0;
      const int minimum = length.kind == GridLength::Pixels ? qRound(length.value) : 0;
      if (columns) {
        layout->setColumnStretch(index, stretch);
        layout->setColumnMinimumWidth(index, minimum);
      } else {
        layout->setRowStretch(index, stretch);
        layout->setRowMinimumHeight(index, minimum);
      }
    }
    // Without a share of the rest, sized columns (rows) keep their size and the rest stays empty.
    if (!any_star) {
      const int extra = static_cast<int>(lengths.size());
      if (columns) {
        layout->setColumnStretch(extra, 1);
      } else {
        layout->setRowStretch(extra, 1);
      }
    }
  }

  Built build_stack_panel(const MarkupNode& node, const TextStyle& inherited, QWidget* parent) {
    AttributeReader attributes(node);
    const TextStyle style = read_text_style(attributes, inherited);
    const Common common = read_common(attributes);
    // Orientation index 1, Horizontal, lays children left to right; anything else stacks them top
    // to bottom.
    const bool horizontal =
        attributes
            .choice(u"Orientation", {QStringLiteral("Vertical"), QStringLiteral("Horizontal")})
            .value_or(0) == 1;
    const Children children = split_children(node, {QStringLiteral("Background")});
    auto* panel = new MarkupPanel(parent);
    Built built = finish(panel, common, true);
    if (auto brush = read_brush(attributes, u"Background", children)) panel->set_background(*brush);
    attributes.finish();
    auto* layout =
        new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const MarkupNode* child_node : children.content) {
      // Each child is placed with its own alignment and no stretch factor.
      const Built child = build_element(*child_node, style, panel);
      layout->addWidget(child.widget, 0, child.placement.alignment);
    }
    // Children keep their own size along the stack; what is left stays empty at the end.
    layout->addStretch(1);
    return built;
  }

  // A Border holds at most one child, inset by Padding plus BorderThickness inside the painted
  // border.
  Built build_border(const MarkupNode& node, const TextStyle& inherited, QWidget* parent) {
    AttributeReader attributes(node);
    const TextStyle style = read_text_style(attributes, inherited);
    const Common common = read_common(attributes);
    const Children children =
        split_children(node, {QStringLiteral("Background"), QStringLiteral("BorderBrush")});
    auto* panel = new MarkupPanel(parent);
    Built built = finish(panel, common, true);
    if (auto brush = read_brush(attributes, u"Background", children)) panel->set_background(*brush);
    const QMargins thickness = attributes.thickness(u"BorderThickness").value_or(QMargins());
    const double radius = attributes.number(u"CornerRadius").value_or(0);
    if (auto brush = read_brush(attributes, u"BorderBrush", children)) {
      panel->set_border(*brush, thickness, radius);
    } else {
      panel->set_border(Qt::NoBrush, QMargins(), radius);
    }
    const QMargins padding = attributes.thickness(u"Padding").value_or(QMargins());
    attributes.finish();
    refuse_content(node, children, 1);
    auto* layout = new QVBoxLayout(panel);
    // Example: Padding 4 and BorderThickness 1 inset the child by 5 on each side, whether or not a
    // BorderBrush was given.
    layout->setContentsMargins(padding + thickness);
    layout->setSpacing(0);
    if (!children.content.empty()) {
      const Built child = build_element(*children.content.front(), style, panel);
      layout->addWidget(child.widget, 0, child.placement.alignment);
    }
    return built;
  }

  Built build_scroll_viewer(const MarkupNode& node, const TextStyle& inherited, QWidget* parent) {
    AttributeReader attributes(node);
    const TextStyle style = read_text_style(attributes, inherited);
    const Common common = read_common(attributes);
    const QStringList kVisibility = {QStringLiteral("Auto"), QStringLiteral("Visible"),
                                     QStringLiteral("Hidden"), QStringLiteral("Disabled")};
    // Indexed by the choice list order: Hidden and Disabled both turn the bar off.
    static const Qt::ScrollBarPolicy kPolicy[] = {Qt::ScrollBarAsNeeded, Qt::ScrollBarAlwaysOn,
                                                  Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff};
    const int vertical = attributes.choice(u"VerticalScrollBarVisibility", kVisibility).value_or(0);
    // Horizontal scrolling is off unless asked for; vertical defaults to Auto.
    const int horizontal =
        attributes.choice(u"HorizontalScrollBarVisibility", kVisibility).value_or(3);
    attributes.finish();
    const Children children = split_children(node, {});
    refuse_content(node, children, 1);

    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's size, so it wraps to the visible width.
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(kPolicy[vertical]);
    area->setHorizontalScrollBarPolicy(kPolicy[horizontal]);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    if (!children.content.empty()) {
      const Built child = build_element(*children.content.front(), style, area);
      area->setWidget(child.widget);
      // setWidget makes the content fill its background; the page's own background shows instead.
      child.widget->setAutoFillBackground(false);
    }
    // Finished after the content is set, so a holder with the margin is made around the finished
    // area; a QScrollArea is not an own widget.
    Built built = finish(area, common, false);
    // Remembered for build_page, which compares the outer widget with the page's child.
    last_scroll_area_ = area;
    last_scroll_outer_ = built.widget;
    return built;
  }

  Built build_image(const MarkupNode& node, QWidget* parent) {
    AttributeReader attributes(node);
    const auto [picture, size] = read_picture(attributes);
    // Default Uniform; the index order matches PictureStretch, which the cast below relies on.
    const int stretch =
        attributes
            .choice(u"Stretch", {QStringLiteral("None"), QStringLiteral("Fill"),
                                 QStringLiteral("Uniform"), QStringLiteral("UniformToFill")})
            .value_or(2);
    Common common = read_common(attributes);
    attributes.finish();
    if (!node.children.empty() && !(node.children.size() == 1 && is_blank(node.children[0]))) {
      misplaced(node.line, QStringLiteral("content inside Image"));
    }
    // A given Width or Height is the element's size, whether the picture is there or not.
    if (size.width() >= 0) common.width = size.width();
    if (size.height() >= 0) common.height = size.height();
    auto* image = new MarkupImage(picture, size, static_cast<PictureStretch>(stretch), parent);
    return finish(image, common, true);
  }

  // Source, Width, Height and the hover handlers of an Image.
  std::pair<HoverPicture, QSize> read_picture(AttributeReader& attributes) {
    const auto source = attributes.take(u"Source");
    if (!source) misplaced(attributes.line(), QStringLiteral("Image without Source"));
    const auto width = attributes.length(u"Width");
    const auto height = attributes.length(u"Height");
    const auto enter = attributes.take(u"MouseEnter");
    const auto leave = attributes.take(u"MouseLeave");
    if (enter && *enter != u"ToolbarMouseEnter") attributes.invalid(u"MouseEnter", *enter);
    if (leave && *leave != u"ToolbarMouseLeave") attributes.invalid(u"MouseLeave", *leave);
    return {HoverPicture(source->trimmed(), enter || leave),
            QSize(width.value_or(-1), height.value_or(-1))};
  }

  // A Line may take only a Stroke property element, a Rectangle Fill and Stroke; neither takes
  // content. StrokeThickness defaults to 1 and must not be negative; without a stroke the
  // thickness is read but not used.
  Built build_shape(const MarkupNode& node, QWidget* parent) {
    AttributeReader attributes(node);
    const bool line = node.name == u"Line";
    const Children children =
        split_children(node, line ? QStringList{QStringLiteral("Stroke")}
                                  : QStringList{QStringLiteral("Fill"), QStringLiteral("Stroke")});
    refuse_content(node, children, 0);
    auto* shape =
        new MarkupShape(line ? MarkupShape::Kind::Line : MarkupShape::Kind::Rectangle, parent);
    const auto stroke = read_brush(attributes, u"Stroke", children);
    const double thickness = attributes.number(u"StrokeThickness").value_or(1);
    if (thickness < 0) attributes.invalid(u"StrokeThickness", QString::number(thickness));
    if (stroke) shape->set_stroke(*stroke, thickness);
    if (line) {
      // Line ends default to 0, so a Line without coordinates is a single point.
      const QLineF ends(attributes.number(u"X1").value_or(0), attributes.number(u"Y1").value_or(0),
                        attributes.number(u"X2").value_or(0), attributes.number(u"Y2").value_or(0));
      const bool stretch =
          attributes.choice(u"Stretch", {QStringLiteral("None"), QStringLiteral("Fill")})
              .value_or(0) == 1;
      shape->set_line(ends, stretch);
    } else {
      if (auto fill = read_brush(attributes, u"Fill", children)) shape->set_fill(*fill);
      // Corner radii are set even when absent, as 0.
      shape->set_radius(attributes.number(u"RadiusX").value_or(0),
                        attributes.number(u"RadiusY").value_or(0));
    }
    // Read last; the shape's own attributes are already taken from the reader.
    const Common common = read_common(attributes);
    attributes.finish();
    return finish(shape, common, true);
  }

  Built build_edit_box(const MarkupNode& node, const TextStyle& inherited, QWidget* parent) {
    AttributeReader attributes(node);
    const TextStyle style = read_text_style(attributes, inherited);
    const Common common = read_common(attributes);
    const auto text = attributes.take(u"Text");
    // Background is a colour only here, set as the field's Base role; no property element is
    // accepted.
    const auto background = attributes.colour(u"Background");
    attributes.finish();
    const Children children = split_children(node, {});
    refuse_content(node, children, 0);
    auto* box = new MarkupEditBox(parent);
    apply_foreground(box, style);
    if (background) {
      QPalette palette = box->palette();
      palette.setColor(QPalette::Base, *background);
      box->setPalette(palette);
    }
    if (text) box->set_text(*text);
    // An edit box is a Qt widget, so any margin goes to a holder panel.
    return finish(box, common, false);
  }

  // CheckBox and RadioButton take their label from Content or from one text child, not both; the
  // text is simplified to single spaces. RadioButtons with the same GroupName share one exclusive
  // QButtonGroup owned by the page. With a Tag, every state change is reported through the page.
  Built build_toggle(const MarkupNode& node, const TextStyle& inherited, QWidget* parent) {
    AttributeReader attributes(node);
    const TextStyle style = read_text_style(attributes, inherited);
    const Common common = read_common(attributes);
    const bool radio = node.name == u"RadioButton";
    auto content = attributes.take(u"Content");
    const bool checked = attributes.boolean(u"IsChecked").value_or(false);
    // GroupName is read only for radio buttons.
    const auto group = radio ? attributes.take(u"GroupName") : std::nullopt;
    attributes.finish();
    const Children children = split_children(node, {});
    refuse_content(node, children, 1);
    if (!children.content.empty()) {
      const MarkupNode& child = *children.content.front();
      if (!child.is_text() || content)
        misplaced(child.line, child.name + QStringLiteral(" inside ") + node.name);
      content = child.text.simplified();
    }
    QAbstractButton* button = radio ? static_cast<QAbstractButton*>(new QRadioButton(parent))
                                    : static_cast<QAbstractButton*>(new QCheckBox(parent));
    apply_foreground(button, style);
    button->setText(content.value_or(QString()));
    button->setChecked(checked);
    if (group) {
      // A reference into the map: the first button of a group finds a null entry and creates the
      // group.
      QButtonGroup*& button_group = groups_[*group];
      if (!button_group) button_group = new QButtonGroup(page_);
      button_group->addButton(button);
    }
    if (common.tag) {
      MarkupPage* page = page_;
      const QString tag = *common.tag;
      // The page is the connection's context, so the connection ends when the page is destroyed.
      QObject::connect(button, &QAbstractButton::toggled, page,
                       [page, tag](bool on) { page->report_toggled(tag, on); });
    }
    return finish(button, common, false);
  }

  // ---- Text ----------------------------------------------------------------------------------

  // A piece of a text block's content before white space is settled.
  struct Segment {
    QString text;
    QTextCharFormat format;
    // Text from a Text attribute, a Run's Text or a LineBreak keeps its white space as written.
    bool collapsible = true;  // white space in it collapses
  };

  // A TextBlock that only wraps a picture link becomes a picture button. Otherwise its text comes
  // from the Text attribute, kept as written, or from inline content, whose white space is then
  // collapsed; the segments are inserted in order into the block's document. Any TextWrapping
  // other than NoWrap wraps, and every link reports through page_.
  Built build_text_block(const MarkupNode& node, const TextStyle& inherited, QWidget* parent) {
    if (const MarkupNode* image = picture_link_image(node)) {
      return build_picture_button(node, *image, parent);
    }
    AttributeReader attributes(node);
    const TextStyle style = read_text_style(attributes, inherited);
    const Common common = read_common(attributes);
    const auto text = attributes.take(u"Text");
    const int wrapping =
        attributes
            .choice(u"TextWrapping", {QStringLiteral("NoWrap"), QStringLiteral("Wrap"),
                                      QStringLiteral("WrapWithOverflow")})
            .value_or(0);
    const int alignment =
        attributes
            .choice(u"TextAlignment", {QStringLiteral("Left"), QStringLiteral("Right"),
                                       QStringLiteral("Center"), QStringLiteral("Justify")})
            .value_or(0);
    const Children children = split_children(node, {QStringLiteral("Background")});
    auto* block = new MarkupTextBlock(parent);
    if (auto brush = read_brush(attributes, u"Background", children)) block->set_background(*brush);
    attributes.finish();
    if (text && !children.content.empty()) {
      misplaced(node.line, QStringLiteral("TextBlock with both Text and content"));
    }

    block->setFont(style.font);
    block->set_wrapping(wrapping != 0);
    // Indexed by the TextAlignment choice order: Left, Right, Center, Justify.
    static const Qt::Alignment kAlignment[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter,
                                               Qt::AlignJustify};
    block->set_text_alignment(kAlignment[alignment]);
    MarkupPage* page = page_;
    block->set_link_handler([page](const QString& tag) { page->report_activated(tag); });

    QTextCharFormat format;
    format.setFont(style.font);
    if (style.foreground) format.setForeground(*style.foreground);
    std::vector<Segment> segments;
    if (text) {
      segments.push_back({*text, format, false});
    } else {
      collect_inlines(node, *block, format, false, segments);
    }
    settle_white_space(segments);
    QTextCursor cursor(&block->document());
    for (const Segment& segment : segments) {
      // Segments emptied by white-space settling are skipped.
      if (!segment.text.isEmpty()) cursor.insertText(segment.text, segment.format);
    }
    Built built = finish(block, common, true);
    block->content_ready();
    return built;
  }

  // The Image of a TextBlock whose only content is a Hyperlink holding only that Image.
  static const MarkupNode* picture_link_image(const MarkupNode& block) {
    const MarkupNode* link = nullptr;
    for (const MarkupNode& child : block.children) {
      if (is_blank(child)) continue;
      if (link || child.name != u"Hyperlink") return nullptr;
      link = &child;
    }
    if (!link) return nullptr;
    const MarkupNode* image = nullptr;
    for (const MarkupNode& child : link->children) {
      if (is_blank(child)) continue;
      if (image || child.name != u"Image") return nullptr;
      image = &child;
    }
    return image;
  }

  Built build_picture_button(const MarkupNode& block, const MarkupNode& image_node,
                             QWidget* parent) {
    // Every other child was found blank by picture_link_image, so the first non-text child is the
    // Hyperlink.
    const MarkupNode& link_node = *std::find_if(block.children.begin(), block.children.end(),
                                                [](const MarkupNode& n) { return !n.is_text(); });
    AttributeReader block_attributes(block);
    // Text settings mean nothing for a picture; they are accepted and left.
    read_text_style(block_attributes, desktop_style());
    for (const char16_t* ignored : {u"TextWrapping", u"TextAlignment", u"Background"}) {
      block_attributes.take(ignored);
    }
    const Common common = read_common(block_attributes);
    block_attributes.finish();

    AttributeReader link_attributes(link_node);
    const auto tag = link_attributes.take(u"Tag");
    const auto link_tooltip = link_attributes.take(u"ToolTip");
    const auto link_name = link_attributes.take(u"AutomationProperties.Name");
    // A link colour is read but has no use on a picture.
    link_attributes.colour(u"Foreground");
    link_attributes.finish();

    AttributeReader image_attributes(image_node);
    const auto [picture, size] = read_picture(image_attributes);
    const auto image_tooltip = image_attributes.take(u"ToolTip");
    const auto image_name = image_attributes.take(u"AutomationProperties.Name");
    image_attributes.finish();

    MarkupPage* page = page_;
    auto* button = new MarkupImageButton(
        picture, size, tag.value_or(QString()),
        [page](const QString& t) { page->report_activated(t); }, parent);
    // The tooltip comes from the Hyperlink first, then the Image, then the TextBlock; the
    // accessible name from the Hyperlink, the Image, then that tooltip.
    const QString tooltip =
        link_tooltip.value_or(image_tooltip.value_or(common.tooltip.value_or(QString())));
    button->setToolTip(tooltip);
    button->setAccessibleName(link_name.value_or(image_name.value_or(tooltip)));
    // finish runs afterwards, so a Tag on the TextBlock itself replaces this one for
    // element_by_tag, while clicks still report the Hyperlink's Tag.
    if (tag) button->setProperty(kTagProperty, *tag);
    return finish(button, common, true);
  }

  // Walks the inline children depth first, appending one segment per text and passing a copy of
  // the character format down, so Bold inside Italic is both. in_link is true inside a Hyperlink
  // and refuses another one there.
  void collect_inlines(const MarkupNode& parent, MarkupTextBlock& block,
                       const QTextCharFormat& format, bool in_link,
                       std::vector<Segment>& segments) {
    for (const MarkupNode& child : parent.children) {
      if (child.is_text()) {
        // Plain text collapses its white space unless the node was marked to preserve it.
        segments.push_back({child.text, format, !child.preserve_space});
        continue;
      }
      AttributeReader attributes(child);
      QTextCharFormat child_format = format;
      if (child.name == u"LineBreak") {
        attributes.finish();
        if (!child.children.empty())
          misplaced(child.line, QStringLiteral("content inside LineBreak"));
        // A LineBreak is a Unicode line separator that never collapses; settle_white_space treats
        // it as a line start.
        segments.push_back({QString(QChar::LineSeparator), format, false});
        continue;
      }
      if (child.name == u"Run" || child.name == u"Bold" || child.name == u"Italic" ||
          child.name == u"Underline") {
        apply_inline_style(attributes, child_format);
        if (child.name == u"Bold") child_format.setFontWeight(QFont::Bold);
        if (child.name == u"Italic") child_format.setFontItalic(true);
        if (child.name == u"Underline") child_format.setFontUnderline(true);
        // Only a Run takes Text; Bold, Italic and Underline get their text from content.
        const auto text = child.name == u"Run" ? attributes.take(u"Text") : std::nullopt;
        attributes.finish();
        if (text) {
          if (!child.children.empty())
            misplaced(child.line, QStringLiteral("Run with both Text and content"));
          segments.push_back({*text, child_format, false});
        } else {
          collect_inlines(child, block, child_format, in_link, segments);
        }
        continue;
      }
      if (child.name == u"Hyperlink") {
        if (in_link) misplaced(child.line, QStringLiteral("Hyperlink inside Hyperlink"));
        const QString tag = attributes.take(u"Tag").value_or(QString());
        const auto tooltip = attributes.take(u"ToolTip");
        const auto name = attributes.take(u"AutomationProperties.Name");
        // Without Foreground, a link takes the block palette's Link colour.
        const QColor colour =
            attributes.colour(u"Foreground").value_or(block.palette().color(QPalette::Link));
        apply_inline_style(attributes, child_format);
        attributes.finish();
        child_format.setAnchor(true);
        // The anchor's href is whatever block.add_link returns for this Tag, so the block can map
        // a clicked link back to it.
        child_format.setAnchorHref(block.add_link(tag));
        child_format.setForeground(colour);
        child_format.setFontUnderline(true);
        // The first link with a tooltip or name sets the block's, unless the block already has
        // one; later links' values are dropped.
        if (tooltip && block.toolTip().isEmpty()) block.setToolTip(*tooltip);
        if (name && block.accessibleName().isEmpty()) block.setAccessibleName(*name);
        collect_inlines(child, block, child_format, true, segments);
        continue;
      }
      // Images are only allowed as the sole content of a picture link, handled before this walk.
      if (child.name == u"Image") misplaced(child.line, QStringLiteral("Image inside text"));
      if (child.name.contains(u'.')) unknown_element(child);
      static const QStringList kElements = {
          QStringLiteral("Grid"),         QStringLiteral("StackPanel"), QStringLiteral("Border"),
          QStringLiteral("ScrollViewer"), QStringLiteral("TextBlock"),  QStringLiteral("Rectangle"),
          QStringLiteral("Line"),         QStringLiteral("EditBox"),    QStringLiteral("CheckBox"),
          QStringLiteral("RadioButton"),  QStringLiteral("Page")};
      if (kElements.contains(child.name))
        misplaced(child.line, child.name + QStringLiteral(" inside text"));
      unknown_element(child);
    }
  }

  // Applies font and colour attributes on an inline element by running read_text_style from the
  // current format's font. FontSize still scales from the desktop font, not from the surrounding
  // text.
  void apply_inline_style(AttributeReader& attributes, QTextCharFormat& format) {
    TextStyle style{format.font(), std::nullopt};
    style = read_text_style(attributes, style);
    format.setFont(style.font);
    if (style.foreground) format.setForeground(*style.foreground);
  }

  // White space in collapsible segments: runs become one space, none at the start, after a line
  // break or after another space, none at the end.
  static void settle_white_space(std::vector<Segment>& segments) {
    bool at_line_start = true;  // or after a space
    for (Segment& segment : segments) {
      if (!segment.collapsible) {
        if (!segment.text.isEmpty()) {
          const QChar last = segment.text.back();
          // A kept segment ending in a space or a line break stops the next collapsible segment
          // from starting with a space.
          at_line_start = last == QChar::LineSeparator || last == u'\n' || last == u' ';
        }
        continue;
      }
      QString settled;
      settled.reserve(segment.text.size());
      for (QChar c : segment.text) {
        const bool space = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
        if (space) {
          if (!at_line_start) settled += u' ';
          at_line_start = true;
        } else {
          settled += c;
          at_line_start = false;
        }
      }
      segment.text = settled;
    }
    // Trims backwards through collapsible segments until one keeps text or a kept segment is
    // reached.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
      if (!it->collapsible) break;
      while (it->text.endsWith(u' ')) it->text.chop(1);
      if (!it->text.isEmpty()) break;
    }
  }

  MarkupPage* page_;
  // One QButtonGroup per GroupName, parented to the page.
  std::map<QString, QButtonGroup*> groups_;
  QScrollArea* last_scroll_area_ = nullptr;  // the ScrollViewer built last, and what holds it
  QWidget* last_scroll_outer_ = nullptr;
};

}  // namespace

// Parse errors and build errors both leave as MarkupError; on a build error the unique_ptr deletes
// the page, and every widget and group made so far goes with it as a child.
std::unique_ptr<MarkupPage> render_markup(const QString& markup) {
  const MarkupNode root = parse_markup(markup);
  auto page = std::make_unique<MarkupPage>();
  Builder(page.get()).build_page(root);
  return page;
}

}  // namespace tovr::ui
