// The markup renderer: elements, layout, text, links, pictures, toggles and refused markup.
#include "ui/markup/markup_renderer.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include "ui/markup/markup_edit_box.h"
#include "ui/markup/markup_error.h"
#include "ui/markup/markup_image.h"
#include "ui/markup/markup_shape.h"
#include "ui/markup/markup_text_block.h"

using tovr::ui::MarkupEditBox;
using tovr::ui::MarkupError;
using tovr::ui::MarkupImage;
using tovr::ui::MarkupImageButton;
using tovr::ui::MarkupPage;
using tovr::ui::MarkupShape;
using tovr::ui::MarkupTextBlock;
using tovr::ui::render_markup;

namespace {

// Wraps the body in a Page root with the presentation and x namespaces, plus any page attributes;
// markup without a Page root is refused.
QString page_markup(const QString& body, const QString& page_attributes = {}) {
  return QStringLiteral(
             "<Page xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
             "xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" %1>%2</Page>")
      .arg(page_attributes, body);
}

// Throws MarkupError from render_markup when the markup is refused.
std::unique_ptr<MarkupPage> render(const QString& body, const QString& page_attributes = {}) {
  return render_markup(page_markup(body, page_attributes));
}

// Shows the page at size and lets every nested layout settle.
void lay_out(MarkupPage& page, int width, int height) {
  page.resize(width, height);
  page.show();
  // On failure QVERIFY returns only from this helper, so the calling test goes on.
  QVERIFY(QTest::qWaitForWindowExposed(&page));
  // Handles pending layout requests so that sizes and positions are final before they are
  // measured.
  QCoreApplication::processEvents();
}

template <typename T>
T* by_tag(const MarkupPage& page, const char* tag) {
  // dynamic_cast gives null when the tagged element is another kind of widget. The warning names
  // the tag, since callers dereference or QVERIFY the result.
  auto* widget = dynamic_cast<T*>(page.element_by_tag(QString::fromUtf8(tag)));
  if (!widget) qWarning("no element of the expected kind with Tag %s", tag);
  return widget;
}

QColor colour_at_centre(QWidget* widget) {
  // grab paints the widget as it looks now, so hover swaps, blanks and fills are checked by pixel
  // colour.
  const QImage image = widget->grab().toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies rows to the slot of
// the same name without that suffix.
class MarkupRendererTest : public QObject {
  Q_OBJECT
 private slots:
  void every_element_becomes_its_widget();
  void grid_columns_and_margins_place_children();
  void text_is_shown_as_written_data();
  void text_is_shown_as_written();
  void inline_formatting_and_wrapping();
  void font_size_is_relative_to_the_desktop_font();
  void links_report_their_tag_by_mouse_and_keyboard();
  void pictures_swap_on_hover_and_missing_ones_stay_blank();
  void hover_picture_names();
  void toggles_report_their_state();
  void a_scrolled_page_wants_its_whole_content();
  void refused_markup_data();
  void refused_markup();
  void gradients_fill_their_element();
};

// Grid and Border become MarkupPanel, and ScrollViewer becomes a QScrollArea holding its child. A
// Hyperlink around an Image becomes a MarkupImageButton, Rectangle and Line become MarkupShape,
// EditBox becomes a read-only MarkupEditBox, and CheckBox and RadioButton become toggles.
void MarkupRendererTest::every_element_becomes_its_widget() {
  const auto page = render(QStringLiteral(R"(
    <StackPanel>
      <Grid Tag="grid"/>
      <Border Tag="border" Background="#FF102030"><TextBlock Tag="text">hello</TextBlock></Border>
      <ScrollViewer Tag="scroll"><StackPanel Tag="inner"/></ScrollViewer>
      <TextBlock><Hyperlink Tag="button" ToolTip="Do it"><Image Source="qrc:/test/square.svg"/></Hyperlink></TextBlock>
      <Image Tag="image" Source="qrc:/test/square.svg" Width="20" Height="10"/>
      <Rectangle Tag="rect" Height="3" Fill="Red"/>
      <Line Tag="line" X1="0" Y1="0" X2="40" Y2="0" Stroke="Black" Stretch="Fill"/>
      <EditBox Tag="edit" Text="some notes"/>
      <CheckBox Tag="check" Content="Remember"/>
      <RadioButton Tag="radio" Content="One"/>
    </StackPanel>)"));
  QVERIFY(by_tag<tovr::ui::MarkupPanel>(*page, "grid"));
  QVERIFY(by_tag<tovr::ui::MarkupPanel>(*page, "border"));
  QCOMPARE(by_tag<MarkupTextBlock>(*page, "text")->text(), QStringLiteral("hello"));
  QCOMPARE(by_tag<QScrollArea>(*page, "scroll")->widget(),
           page->element_by_tag(QStringLiteral("inner")));
  // With only a ToolTip, the button's accessible name comes from it.
  QCOMPARE(by_tag<MarkupImageButton>(*page, "button")->accessibleName(), QStringLiteral("Do it"));
  QCOMPARE(by_tag<MarkupImage>(*page, "image")->sizeHint(), QSize(20, 10));
  QVERIFY(by_tag<MarkupShape>(*page, "rect"));
  QVERIFY(by_tag<MarkupShape>(*page, "line"));
  auto* edit = by_tag<MarkupEditBox>(*page, "edit");
  QVERIFY(edit->isReadOnly());
  QCOMPARE(edit->toPlainText(), QStringLiteral("some notes"));
  QCOMPARE(page->edit_box(QStringLiteral("EDIT")), edit);  // Tags compare without case
  QVERIFY(dynamic_cast<QCheckBox*>(page->toggle(QStringLiteral("check"))));
  QVERIFY(dynamic_cast<QRadioButton*>(page->toggle(QStringLiteral("radio"))));
}

// With Margin 5, column 0 starts at x 5 and is 100 wide, so column 1 starts at 105. The Auto
// column is the picture's 16 pixels and ends at 400 - 5 - 1 = 394, and the star column takes what
// lies between.
void MarkupRendererTest::grid_columns_and_margins_place_children() {
  const auto page = render(QStringLiteral(R"(
    <Grid Margin="5">
      <Grid.ColumnDefinitions>
        <ColumnDefinition Width="100"/>
        <ColumnDefinition Width="*"/>
        <ColumnDefinition Width="Auto"/>
      </Grid.ColumnDefinitions>
      <TextBlock Tag="name" Grid.Column="0" TextAlignment="Right">Name</TextBlock>
      <TextBlock Tag="value" Grid.Column="1" TextWrapping="Wrap" Margin="4,0,4,0">a value</TextBlock>
      <Image Tag="picture" Grid.Column="2" Source="qrc:/test/square.svg" Width="16" Height="16"/>
    </Grid>)"));
  lay_out(*page, 400, 100);
  QWidget* name = page->element_by_tag(QStringLiteral("name"));
  QWidget* value = page->element_by_tag(QStringLiteral("value"));
  QWidget* picture = page->element_by_tag(QStringLiteral("picture"));
  const auto in_page = [&](QWidget* w) { return QRect(w->mapTo(page.get(), QPoint()), w->size()); };
  QCOMPARE(in_page(name).left(), 5);
  QCOMPARE(in_page(name).width(), 100);
  QCOMPARE(in_page(value).left(), 105);
  QCOMPARE(value->contentsRect().left(), 4);  // the margin stays outside the text
  QCOMPARE(in_page(picture).right(), 400 - 5 - 1);
  QCOMPARE(in_page(picture).width(), 16);
  // The star column reaches exactly to the Auto column, with no gap.
  QCOMPARE(in_page(value).right() + 1, in_page(picture).left());
}

void MarkupRendererTest::text_is_shown_as_written_data() {
  QTest::addColumn<QString>("block");
  QTest::addColumn<QString>("shown");
  // By default the ends are trimmed, and runs of spaces, line feeds and tabs collapse to one
  // space.
  QTest::newRow("white space collapses")
      << QStringLiteral("<TextBlock>  a \n   b\t</TextBlock>") << QStringLiteral("a b");
  // xml:space="preserve" keeps the spaces, and the line feed character reference gives a real line
  // break.
  QTest::newRow("preserved white space")
      << QStringLiteral("<TextBlock xml:space=\"preserve\">  a  b&#10;c </TextBlock>")
      << QStringLiteral("  a  b\nc ");
  // Escaped markup shows as characters and is decoded only once: &amp;amp; is shown as "&amp;".
  QTest::newRow("escaped markup stays text")
      << QStringLiteral(
             "<TextBlock xml:space=\"preserve\">&lt;Bold&gt;x&lt;/Bold&gt; &amp;amp; "
             "&lt;b&gt;y&lt;/b&gt;</TextBlock>")
      << QStringLiteral("<Bold>x</Bold> &amp; <b>y</b>");
  // Bold, Run and LineBreak are inline. LineBreak gives a line feed, and the space right after it
  // is dropped.
  QTest::newRow("inline elements")
      << QStringLiteral("<TextBlock>a <Bold>b</Bold> <Run Text=\"c\"/><LineBreak/> d</TextBlock>")
      << QStringLiteral("a b c\nd");
  // The Text attribute keeps its spaces as written, unlike element content.
  QTest::newRow("Text attribute") << QStringLiteral("<TextBlock Text=\" x  &lt;y&gt; \"/>")
                                  << QStringLiteral(" x  <y> ");
}

void MarkupRendererTest::text_is_shown_as_written() {
  QFETCH(QString, block);
  QFETCH(QString, shown);
  const auto page = render(block);
  const auto blocks = page->findChildren<MarkupTextBlock*>();
  // Each row's markup must give exactly one text block.
  QCOMPARE(blocks.size(), 1);
  QCOMPARE(blocks.front()->text(), shown);
}

void MarkupRendererTest::inline_formatting_and_wrapping() {
  const auto page =
      render(QStringLiteral("<TextBlock Tag=\"t\" TextWrapping=\"Wrap\">plain <Bold>bold</Bold> "
                            "averyveryveryveryveryveryverylongwordwithoutanyspace</TextBlock>"));
  auto* block = by_tag<MarkupTextBlock>(*page, "t");
  QTextCursor cursor(&block->document());
  // "plain " fills positions 0 to 5, so "bold" starts at 6.
  cursor.setPosition(8);  // inside "bold"
  QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
  cursor.setPosition(3);
  QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Normal));
  // A word longer than the line breaks inside, so the block never forces its width on the page.
  QVERIFY(block->minimumSizeHint().width() < 60);
  // At width 60 the long word breaks over several lines, so the block is more than three times as
  // tall as at width 2000.
  QVERIFY(block->heightForWidth(60) > 3 * block->heightForWidth(2000));
}

// Markup sizes are scaled to the desktop font, with 12 matching it: at a desktop size of 15
// points, 12 gives 15 and the inherited 24 gives 30.
void MarkupRendererTest::font_size_is_relative_to_the_desktop_font() {
  const QFont desktop = QApplication::font();
  QFont large = desktop;
  large.setPointSizeF(15);
  QApplication::setFont(large);
  const auto page =
      render(QStringLiteral("<StackPanel FontSize=\"24\"><TextBlock Tag=\"big\">x</TextBlock>"
                            "<TextBlock Tag=\"normal\" FontSize=\"12\" "
                            "FontWeight=\"Bold\">y</TextBlock></StackPanel>"));
  // The desktop font is restored right after rendering; the rendered blocks keep the sizes set at
  // render time.
  QApplication::setFont(desktop);
  QCOMPARE(by_tag<MarkupTextBlock>(*page, "big")->font().pointSizeF(), 30.0);
  QCOMPARE(by_tag<MarkupTextBlock>(*page, "normal")->font().pointSizeF(), 15.0);
  QCOMPARE(by_tag<MarkupTextBlock>(*page, "normal")->font().weight(), QFont::Bold);
}

void MarkupRendererTest::links_report_their_tag_by_mouse_and_keyboard() {
  const auto page = render(QStringLiteral(R"(
    <StackPanel>
      <TextBlock Tag="link"><Hyperlink Tag="first">a link</Hyperlink></TextBlock>
      <TextBlock Tag="mixed">some plain words before <Hyperlink Tag="second">x</Hyperlink></TextBlock>
      <TextBlock><Hyperlink Tag="picture" ToolTip="Copy to clipboard" AutomationProperties.Name="Copy Password"><Image Source="qrc:/test/square.svg" Width="16" Height="16"/></Hyperlink></TextBlock>
    </StackPanel>)"));
  lay_out(*page, 300, 200);
  QSignalSpy activated(page.get(), &MarkupPage::activated);
  auto* link = by_tag<MarkupTextBlock>(*page, "link");
  auto* mixed = by_tag<MarkupTextBlock>(*page, "mixed");
  auto* button = by_tag<MarkupImageButton>(*page, "picture");

  // A click at x 4 on the link emits its Tag. The same click on "mixed" lands on plain words and
  // must emit nothing.
  QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(4, link->height() / 2));
  QTest::mouseClick(mixed, Qt::LeftButton, {}, QPoint(4, mixed->height() / 2));  // plain text
  link->setFocus();
  // Return on a focused link and Space on a focused image button act like clicks, which gives the
  // four tags in this order.
  QTest::keyClick(link, Qt::Key_Return);
  QTest::mouseClick(button, Qt::LeftButton);
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Space);

  QStringList tags;
  for (const auto& arguments : activated) tags << arguments.at(0).toString();
  QCOMPARE(tags, (QStringList{"first", "first", "picture", "picture"}));
  // A text link is named by its text. The image button takes AutomationProperties.Name over its
  // ToolTip, and the ToolTip stays the tool tip.
  QCOMPARE(link->accessibleName(), QStringLiteral("a link"));
  QCOMPARE(button->accessibleName(), QStringLiteral("Copy Password"));
  QCOMPARE(button->toolTip(), QStringLiteral("Copy to clipboard"));
  // StrongFocus lets links and image buttons take focus by Tab and by click, so the keys above
  // reach them.
  QCOMPARE(link->focusPolicy(), Qt::StrongFocus);
  QCOMPARE(button->focusPolicy(), Qt::StrongFocus);
}

// The asserts below show that square.svg draws red at its centre and has a hover variant that
// draws blue, while plain.svg draws green and has no hover variant.
void MarkupRendererTest::pictures_swap_on_hover_and_missing_ones_stay_blank() {
  const auto page = render(QStringLiteral(R"(
    <StackPanel>
      <Image Tag="swap" Source="qrc:/test/square.svg" Width="16" Height="16" MouseEnter="ToolbarMouseEnter" MouseLeave="ToolbarMouseLeave"/>
      <Image Tag="no-hover" Source="qrc:/test/plain.svg" Width="16" Height="16" MouseEnter="ToolbarMouseEnter" MouseLeave="ToolbarMouseLeave"/>
      <Image Tag="missing" Source="qrc:/test/not-drawn-yet.svg" Width="16" Height="16"/>
      <Image Tag="outside" Source="file:///usr/share/pixmaps/debian-logo.png" Width="16" Height="16"/>
    </StackPanel>)"));
  lay_out(*page, 100, 100);
  auto* swap = by_tag<MarkupImage>(*page, "swap");
  auto* no_hover = by_tag<MarkupImage>(*page, "no-hover");
  // Events are sent straight to the widgets, so the check does not depend on the real pointer.
  QEvent leave(QEvent::Leave);
  QEnterEvent enter(QPointF(8, 8), QPointF(8, 8), QPointF(8, 8));
  QCoreApplication::sendEvent(swap, &leave);  // wherever the pointer started
  QCOMPARE(colour_at_centre(swap), QColor(Qt::red));
  QCoreApplication::sendEvent(swap, &enter);
  QCOMPARE(colour_at_centre(swap), QColor(Qt::blue));
  QCoreApplication::sendEvent(swap, &leave);
  QCOMPARE(colour_at_centre(swap), QColor(Qt::red));
  // Without a hover variant the picture stays.
  QCoreApplication::sendEvent(no_hover, &enter);
  QCOMPARE(colour_at_centre(no_hover), QColor(Qt::green));
  // A missing picture, or one from outside the resources, keeps its place and draws nothing.
  for (const char* tag : {"missing", "outside"}) {
    auto* image = by_tag<MarkupImage>(*page, tag);
    QCOMPARE(image->size(), QSize(16, 16));
    // Blank means the centre pixel shows the palette's Window colour.
    QCOMPARE(colour_at_centre(image), image->palette().color(QPalette::Window));
  }
}

// hover_picture_source switches an "_up" suffix before the extension. It adds the suffix to a
// plain name and removes it from a name that already has it. With no extension it appends at the
// end, even when a folder name has a dot.
void MarkupRendererTest::hover_picture_names() {
  QCOMPARE(tovr::ui::hover_picture_source(QStringLiteral("qrc:/forms/copy.svg")),
           QStringLiteral("qrc:/forms/copy_up.svg"));
  QCOMPARE(tovr::ui::hover_picture_source(QStringLiteral("qrc:/forms/copy_up.svg")),
           QStringLiteral("qrc:/forms/copy.svg"));
  QCOMPARE(tovr::ui::hover_picture_source(QStringLiteral("qrc:/forms.d/copy")),
           QStringLiteral("qrc:/forms.d/copy_up"));
}

void MarkupRendererTest::toggles_report_their_state() {
  const auto page = render(QStringLiteral(R"(
    <StackPanel>
      <CheckBox Tag="remember">Remember this site</CheckBox>
      <RadioButton Tag="once" GroupName="answer" Content="Once" IsChecked="True"/>
      <RadioButton Tag="always" GroupName="answer" Content="Always"/>
    </StackPanel>)"));
  lay_out(*page, 300, 200);
  // The toggled signal carries the Tag and the new state of each toggle that changes.
  QSignalSpy toggled(page.get(), &MarkupPage::toggled);
  QAbstractButton* remember = page->toggle(QStringLiteral("remember"));
  QCOMPARE(remember->text(), QStringLiteral("Remember this site"));
  QAbstractButton* always = page->toggle(QStringLiteral("always"));
  // Clicked on their indicators, at the left end.
  QTest::mouseClick(remember, Qt::LeftButton, {}, QPoint(6, remember->height() / 2));
  QTest::mouseClick(always, Qt::LeftButton, {}, QPoint(6, always->height() / 2));
  // Clicking "always" in the group "answer" clears "once". That change is reported too, before
  // "always" turns on.
  QVERIFY(!page->toggle(QStringLiteral("once"))->isChecked());
  QList<QPair<QString, bool>> changes;
  for (const auto& arguments : toggled)
    changes.append({arguments.at(0).toString(), arguments.at(1).toBool()});
  QCOMPARE(changes,
           (QList<QPair<QString, bool>>{{"remember", true}, {"once", false}, {"always", true}}));
}

// Thirty text lines and a twenty-line notes box inside a ScrollViewer, in a page 120 pixels high.
void MarkupRendererTest::a_scrolled_page_wants_its_whole_content() {
  QString lines;
  for (int i = 0; i < 30; ++i) lines += QStringLiteral("<TextBlock>line %1</TextBlock>").arg(i);
  QString notes;
  for (int i = 0; i < 20; ++i) notes += QStringLiteral("note %1&#10;").arg(i);
  const QString body = lines + QStringLiteral("<EditBox Tag='notes' Text='%1'/>").arg(notes);
  const auto page =
      render(QStringLiteral("<ScrollViewer><StackPanel>%1</StackPanel></ScrollViewer>").arg(body));
  lay_out(*page, 300, 120);
  auto* notes_box = page->edit_box(QStringLiteral("notes"));
  const int line = QFontMetrics(QApplication::font()).lineSpacing();
  // The notes box is as tall as its text: no scroll bar of its own, the page scrolls instead.
  QVERIFY(notes_box->height() >= 20 * line);
  QVERIFY(!notes_box->verticalScrollBar()->isVisible());
  // The preferred height counts everything, at least 30 text lines plus 20 notes lines, so at
  // least 50 line heights.
  const int wanted = page->preferred_height(300);
  QVERIFY(wanted >= 50 * line);
  auto* area = page->findChild<QScrollArea*>();
  QVERIFY(area->verticalScrollBar()->isVisible());
  // The scroll range covers nearly all the content: the preferred height minus the 120 visible
  // pixels, within four line heights.
  QVERIFY(area->verticalScrollBar()->maximum() > wanted - 120 - 4 * line);
}

// Rows: the markup, the expected error code, and a word the error detail must contain.
void MarkupRendererTest::refused_markup_data() {
  QTest::addColumn<QString>("markup");
  QTest::addColumn<QString>("code");
  QTest::addColumn<QString>("named");
  const auto page = [](const char* body) { return page_markup(QString::fromUtf8(body)); };
  QTest::newRow("not well-formed") << page("<Grid>") << "InvalidMarkup"
                                   << "line";
  // An empty string is not well-formed and is refused like broken XML.
  QTest::newRow("empty") << QString() << "InvalidMarkup"
                         << "line";
  // Any document type declaration is refused, with its entities.
  QTest::newRow("document type") << QStringLiteral(
                                        "<!DOCTYPE Page [<!ENTITY a \"aaaa\">]><Page>&a;</Page>")
                                 << "InvalidMarkup"
                                 << "document type";
  QTest::newRow("xml:space value") << page("<TextBlock xml:space=\"keep\"/>") << "InvalidMarkup"
                                   << "xml:space";
  QTest::newRow("root is not Page") << QStringLiteral("<Grid/>") << "MisplacedElement"
                                    << "Page";
  QTest::newRow("unknown element") << page("<Button/>") << "UnknownElement"
                                   << "Button";
  QTest::newRow("unknown in text")
      << page("<TextBlock><Span>x</Span></TextBlock>") << "UnknownElement"
      << "Span";
  QTest::newRow("unknown attribute") << page("<Grid Colour=\"Red\"/>") << "UnknownAttribute"
                                     << "Colour";
  // A property element must name a property of the element that encloses it.
  QTest::newRow("unknown property")
      << page("<Border><Border.Foreground/></Border>") << "UnknownElement"
      << "Border.Foreground";
  QTest::newRow("property of another element")
      << page("<Border><Grid.Background/></Border>") << "UnknownElement"
      << "Grid.Background";
  // Lengths must be numbers and must not be negative. A colour with the wrong number of digits, a
  // zero font size and unknown alignments or grid lengths are all InvalidValue.
  QTest::newRow("bad length") << page("<Border Width=\"wide\"/>") << "InvalidValue"
                              << "Width";
  QTest::newRow("negative length") << page("<Border Height=\"-4\"/>") << "InvalidValue"
                                   << "Height";
  QTest::newRow("bad colour") << page("<Border Background=\"#12345\"/>") << "InvalidValue"
                              << "Background";
  QTest::newRow("bad font size") << page("<TextBlock FontSize=\"0\"/>") << "InvalidValue"
                                 << "FontSize";
  QTest::newRow("bad alignment") << page("<Border HorizontalAlignment=\"Middle\"/>")
                                 << "InvalidValue"
                                 << "HorizontalAlignment";
  QTest::newRow("bad grid length") << page(
                                          "<Grid><Grid.ColumnDefinitions><ColumnDefinition "
                                          "Width=\"**\"/></Grid.ColumnDefinitions></Grid>")
                                   << "InvalidValue"
                                   << "Width";
  // MouseEnter accepts only known handler names, such as the ToolbarMouseEnter used above.
  QTest::newRow("bad hover handler")
      << page("<Image Source=\"x.svg\" MouseEnter=\"Grow\"/>") << "InvalidValue"
      << "MouseEnter";
  // An Image without a Source is refused, and the detail names the missing attribute.
  QTest::newRow("image without source") << page("<Image/>") << "MisplacedElement"
                                        << "Source";
  QTest::newRow("two children in Border")
      << page("<Border><Grid/><Grid/></Border>") << "MisplacedElement"
      << "Grid inside Border";
  QTest::newRow("text in Grid") << page("<Grid>hello</Grid>") << "MisplacedElement"
                                << "text";
  QTest::newRow("Page inside") << page("<Border><Page/></Border>") << "MisplacedElement"
                               << "Page";
  QTest::newRow("link in link")
      << page("<TextBlock><Hyperlink><Hyperlink>x</Hyperlink></Hyperlink></TextBlock>")
      << "MisplacedElement"
      << "Hyperlink inside Hyperlink";
  // Inside a TextBlock, pictures and panels are refused as direct content; a picture is allowed
  // there only inside a Hyperlink.
  QTest::newRow("picture inside text")
      << page("<TextBlock>see <Image Source=\"x.svg\"/></TextBlock>") << "MisplacedElement"
      << "Image";
  QTest::newRow("panel inside text") << page("<TextBlock><Grid/></TextBlock>") << "MisplacedElement"
                                     << "Grid";
  QTest::newRow("stray gradient stop") << page("<Grid><GradientStop/></Grid>") << "MisplacedElement"
                                       << "GradientStop";
  // A brush given both as an attribute and as a property element is refused.
  QTest::newRow("two brushes")
      << page(
             "<Border Background=\"Red\"><Border.Background><SolidColorBrush Color=\"Blue\"/>"
             "</Border.Background></Border>")
      << "MisplacedElement"
      << "Background";
}

void MarkupRendererTest::refused_markup() {
  QFETCH(QString, markup);
  QFETCH(QString, code);
  QFETCH(QString, named);
  try {
    render_markup(markup);
    QFAIL("rendered");
  } catch (const MarkupError& e) {
    QCOMPARE(QString::fromStdU16String(e.code()), code);
    const QString detail = QString::fromStdU16String(e.detail());
    // Every refusal's detail starts with "line " and names the offending item; QVERIFY2 prints the
    // detail when it does not.
    QVERIFY2(detail.startsWith(u"line ") && detail.contains(named), qPrintable(detail));
    QVERIFY(!e.message().empty());
  }
}

// A vertical gradient from red at offset 0 to blue at offset 1. The top row must be nearly pure
// red and the bottom row nearly pure blue, within 15 of full.
void MarkupRendererTest::gradients_fill_their_element() {
  const auto page = render(QStringLiteral(R"(
    <Border Tag="band" Height="40">
      <Border.Background>
        <LinearGradientBrush StartPoint="0,0" EndPoint="0,1">
          <GradientStop Color="#FFFF0000" Offset="0"/>
          <GradientStop Color="#FF0000FF" Offset="1"/>
        </LinearGradientBrush>
      </Border.Background>
    </Border>)"));
  lay_out(*page, 100, 40);
  const QImage image = page->element_by_tag(QStringLiteral("band"))->grab().toImage();
  const QColor top = image.pixelColor(50, 0);
  const QColor bottom = image.pixelColor(50, image.height() - 1);
  QVERIFY(top.red() > 240 && top.blue() < 15);
  QVERIFY(bottom.blue() > 240 && bottom.red() < 15);
}

// QTEST_MAIN creates the QApplication that widgets need and runs every test slot. The moc include
// supplies the Q_OBJECT code for a class defined in this .cpp file.
QTEST_MAIN(MarkupRendererTest)
#include "markup_renderer_test.moc"
