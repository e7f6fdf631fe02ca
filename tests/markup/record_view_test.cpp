// The record view's pages: masking by display style, values shown as typed whatever they hold,
// copy buttons that carry field indexes, links and the link opener, the data taken from a record.
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "app/record_view_data.h"
#include "app/record_view_markup.h"
#include "ui/markup/link_opener.h"
#include "ui/markup/markup_edit_box.h"
#include "ui/markup/markup_image.h"
#include "ui/markup/markup_pictures.h"
#include "ui/markup/markup_text_block.h"
#include "ui/markup/record_view_pages.h"
#include "wallet/wallet_db.h"

using tovr::app::RecordViewAction;
using tovr::app::RecordViewCommand;
using tovr::app::RecordViewData;
using tovr::app::RecordViewField;
using tovr::ui::LinkOpener;
using tovr::ui::MarkupImageButton;
using tovr::ui::MarkupPage;
using tovr::ui::MarkupTextBlock;
using tovr::ui::RecordViewLook;
using tovr::wallet::FieldKind;
using tovr::wallet::FieldStyle;

// Q_DECLARE_METATYPE lets these enums live in a QVariant, so QTest::addColumn and QFETCH can carry
// them as columns of the data tables below.
Q_DECLARE_METATYPE(FieldStyle)
Q_DECLARE_METATYPE(FieldKind)
Q_DECLARE_METATYPE(RecordViewCommand)

namespace {

// The app-side record types hold std::u16string, so every QString test value passes through this
// before it goes into RecordViewData.
std::u16string u16(const QString& text) { return text.toStdU16String(); }

// Most tests render with the docked templates; record_view_templates hands back a reference to the
// set kept for the given look.
const tovr::app::RecordViewTemplates& docked() {
  return tovr::ui::record_view_templates(RecordViewLook::Docked);
}

// The description and type name are fixed, so only the single field titled "Secret" varies with
// the test row; the kind defaults to plain text, which never becomes a link.
RecordViewData one_field(FieldStyle style, const QString& value, FieldKind kind = FieldKind::Text) {
  RecordViewData data;
  data.description = u"Bank";
  data.type_name = u"Web Logins";
  data.fields.push_back({u"Secret", u16(value), kind, style});
  return data;
}

// Only MarkupTextBlock texts are gathered, in the order findChildren yields them; tests check
// membership with contains, so this order does not matter.
QStringList texts(const MarkupPage& page) {
  QStringList out;
  for (const MarkupTextBlock* block : page.findChildren<MarkupTextBlock*>()) out << block->text();
  return out;
}

// Everything the widget tree holds as text: shown texts, accessible names and descriptions,
// tooltips, Tags, picture sources and the notes box.
QString everything_in(const MarkupPage& page) {
  // Entries are joined with newlines, so a search for a value without line breaks matches only
  // inside a single entry.
  QStringList out;
  // Every QWidget below the page is visited, not just text blocks, so a value leaked into any
  // widget's tooltip, tag or name is caught.
  for (const QWidget* widget : page.findChildren<QWidget*>()) {
    out << widget->accessibleName() << widget->accessibleDescription() << widget->toolTip()
        << widget->property("markupTag").toString() << widget->objectName();
    // Each dynamic_cast picks one widget type that carries extra text; a widget of another type
    // adds only the common properties listed above.
    if (auto* block = dynamic_cast<const MarkupTextBlock*>(widget)) {
      out << block->text();
      for (const QString& tag : block->link_tags()) out << tag;
    }
    if (auto* button = dynamic_cast<const MarkupImageButton*>(widget))
      out << button->source() << button->tag();
    if (auto* box = dynamic_cast<const tovr::ui::MarkupEditBox*>(widget)) out << box->toPlainText();
  }
  return out.join(u'\n');
}

// Tests compare tag lists built from this in sequence, so they depend on findChildren returning
// buttons in the order the page creates them.
QList<MarkupImageButton*> buttons(const MarkupPage& page) {
  return page.findChildren<MarkupImageButton*>();
}

}  // namespace

// QTest runs each private slot as a test; a slot ending in _data fills the rows that the slot of
// the same name reads with QFETCH.
class RecordViewTest : public QObject {
  Q_OBJECT

 private slots:
  // Expected masks: HideAll always shows five asterisks; Password shows five asterisks up to two
  // characters, else the first two plus six asterisks; Account shows five asterisks up to four
  // characters, else four asterisks plus the last four. For the seven-character value, Password
  // shows two letters and six asterisks, Account four asterisks and "фыв9".
  void values_are_masked_by_display_style_data() {
    QTest::addColumn<FieldStyle>("style");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("masked");
    QTest::addColumn<QString>("shown");
    // Characters that no template text holds, so that a leak of the value cannot hide.
    const QString many = QStringLiteral("жщюфыв9");
    const struct {
      const char* name;
      FieldStyle style;
    } styles[] = {{"password", FieldStyle::Password},
                  {"account", FieldStyle::Account},
                  {"hide all", FieldStyle::HideAll},
                  {"normal", FieldStyle::Normal}};
    // Each style gets five masked rows (lengths 1, 2, 3, 4, 7) and two unmasked rows, so the table
    // holds 4 × 7 + 1 = 29 rows.
    for (const auto& [name, style] : styles) {
      for (int length : {1, 2, 3, 4, 7}) {
        const QString value = many.left(length);
        // Five asterisks is the default: it stays for HideAll at every length and for short
        // Password or Account values, so those rows show nothing of the value's length.
        QString shown = QStringLiteral("*****");
        if (style == FieldStyle::Normal) shown = value;
        if (style == FieldStyle::Password && length > 2)
          shown = value.left(2) + QStringLiteral("******");
        if (style == FieldStyle::Account && length > 4)
          shown = QStringLiteral("****") + value.right(4);
        QTest::addRow("%s, %d masked", name, length) << style << value << true << shown;
      }
      QTest::addRow("%s, unmasked", name) << style << many << false << many;
      QTest::addRow("%s, one character unmasked", name)
          << style << many.left(1) << false << many.left(1);
    }
    // What the mask keeps is escaped like any text.
    QTest::newRow("password, markup characters")
        << FieldStyle::Password << QStringLiteral("<&\"'x") << true << QStringLiteral("<&******");
  }
  // Only the fields page is rendered; the third argument of render_record_fields says whether
  // values are masked.
  void values_are_masked_by_display_style() {
    QFETCH(FieldStyle, style);
    QFETCH(QString, value);
    QFETCH(bool, masked);
    QFETCH(QString, shown);
    const auto page = tovr::ui::render_record_fields(docked(), one_field(style, value), masked);
    // On failure the message lists every shown text joined with '|', which shows what the mask
    // actually produced.
    QVERIFY2(texts(*page).contains(shown), qPrintable(texts(*page).join(u'|')));
    // The leak check is skipped where the value is meant to appear: unmasked rows and the Normal
    // style.
    if (masked && shown != value) {
      const QString all = everything_in(*page);
      // Nothing in the widget tree holds the value beyond what the mask shows.
      QVERIFY2(!all.contains(value), qPrintable(all));
    }
  }

  // The second field is empty, so it gets no row or button, which shifts the button list against
  // the field list.
  void copy_buttons_carry_field_indexes_and_copy_the_real_value() {
    RecordViewData data;
    data.fields = {{u"Username", u"john", FieldKind::Text, FieldStyle::Normal},
                   {u"Empty", u"", FieldKind::Text, FieldStyle::Normal},
                   {u"Password", u"Хорошо-secret-42", FieldKind::Text, FieldStyle::Password},
                   {u"PIN", u"7431", FieldKind::Number, FieldStyle::HideAll}};
    data.tags = u"bank home";
    data.notes = u"call first";
    const auto page = tovr::ui::render_record_fields(docked(), data, true);
    QStringList tags, names;
    for (const MarkupImageButton* button : buttons(*page)) {
      tags << button->tag();
      names << button->accessibleName();
    }
    // Tags carry the index into data.fields, not the row number: the empty field 1 has no button,
    // so the indexes go 0, 2, 3, followed by the tags and notes buttons.
    QCOMPARE(tags, (QStringList{"tovrin::copy 0", "tovrin::copy 2", "tovrin::copy 3",
                                "tovrin::copy_tags", "tovrin::copy_notes"}));
    // Each field button's accessible name is "Copy " followed by the field title.
    QCOMPARE(names, (QStringList{"Copy Username", "Copy Password", "Copy PIN", "Copy tags",
                                 "Copy notes"}));
    const QString all = everything_in(*page);
    // Rendered masked, neither the inner part of the password nor the PIN appears anywhere; the
    // real values are reached only through a button's tag.
    QVERIFY(!all.contains(u"secret") && !all.contains(u"7431"));

    // Pressing a button reports its Tag; the Tag leads to the unmasked value.
    QSignalSpy activated(page.get(), &MarkupPage::activated);
    // The second button is the Password button, tagged "tovrin::copy 2".
    buttons(*page)[1]->click();
    QCOMPARE(activated.size(), 1);
    // The activated signal's first argument is the tag; record_view_action parses it, with the
    // field count bounding the accepted index.
    const RecordViewAction action =
        tovr::app::record_view_action(u16(activated.front().at(0).toString()), data.fields.size());
    QCOMPARE(action.command, RecordViewCommand::CopyField);
    // copy_text looks the value up in data, so it returns the unmasked text, plus the field title
    // as its label.
    const auto copy = tovr::app::copy_text(data, action);
    QVERIFY(copy.has_value());
    QCOMPARE(QString::fromStdU16String(copy->text), QStringLiteral("Хорошо-secret-42"));
    QCOMPARE(QString::fromStdU16String(copy->label), QStringLiteral("Password"));
    // A RecordViewAction is built as {command, field, link}; the field index is ignored for
    // CopyTags.
    const auto tags_copy = tovr::app::copy_text(data, {RecordViewCommand::CopyTags, 0, {}});
    QCOMPARE(QString::fromStdU16String(tags_copy->text), QStringLiteral("bank home"));
    // An empty value copies nothing.
    QVERIFY(!tovr::app::copy_text(data, {RecordViewCommand::CopyField, 1, {}}));
  }

  // The parser is given a field count of 15, so only indexes 0 to 14 are accepted. The prefix and
  // command words match in any letter case. Any rejected tag yields None with field 0 and an empty
  // link.
  void tags_name_their_action_data() {
    QTest::addColumn<QString>("tag");
    QTest::addColumn<RecordViewCommand>("command");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("link");
    QTest::newRow("previous") << "tovrin::prev_record" << RecordViewCommand::PreviousRecord << 0
                              << "";
    QTest::newRow("next, any case")
        << "TOVRIN::Next_Record" << RecordViewCommand::NextRecord << 0 << "";
    QTest::newRow("popup") << "tovrin::floating" << RecordViewCommand::OpenFloating << 0 << "";
    QTest::newRow("close popup") << "tovrin::normal_view" << RecordViewCommand::CloseFloating << 0
                                 << "";
    QTest::newRow("mask") << "tovrin::field_show" << RecordViewCommand::ToggleMask << 0 << "";
    QTest::newRow("copy tags") << "tovrin::copy_tags" << RecordViewCommand::CopyTags << 0 << "";
    QTest::newRow("copy notes") << "Tovrin::Copy_Notes" << RecordViewCommand::CopyNotes << 0 << "";
    QTest::newRow("copy field") << "tovrin::copy 14" << RecordViewCommand::CopyField << 14 << "";
    QTest::newRow("open field") << "tovrin::open 2" << RecordViewCommand::OpenField << 2 << "";
    // 15 equals the field count passed in tags_name_their_action, so it lies one past the last
    // field.
    QTest::newRow("field past the end") << "tovrin::copy 15" << RecordViewCommand::None << 0 << "";
    QTest::newRow("not a number") << "tovrin::copy secret" << RecordViewCommand::None << 0 << "";
    QTest::newRow("negative") << "tovrin::open -1" << RecordViewCommand::None << 0 << "";
    QTest::newRow("unknown own tag") << "tovrin::format_disk" << RecordViewCommand::None << 0 << "";
    // Text that does not start with the tag prefix becomes OpenLink with the text unchanged as its
    // link; whether it may be opened is the LinkOpener's decision, tested further down.
    QTest::newRow("other text is a link")
        << "https://example.com/" << RecordViewCommand::OpenLink << 0 << "https://example.com/";
  }
  void tags_name_their_action() {
    QFETCH(QString, tag);
    QFETCH(RecordViewCommand, command);
    QFETCH(int, field);
    QFETCH(QString, link);
    const RecordViewAction action = tovr::app::record_view_action(u16(tag), 15);
    QCOMPARE(action.command, command);
    // action.field is a std::size_t, so the int column is converted for QCOMPARE, which needs both
    // sides of one type.
    QCOMPARE(action.field, std::size_t(field));
    QCOMPARE(QString::fromStdU16String(action.link), link);
  }

  // A text from the record, put in any place of the view, is shown exactly as typed: never read
  // as markup, never taken for a placeholder, never breaking the page.
  void record_texts_are_shown_as_typed_data() {
    // Each row pairs the text put into the record with the text the page must show for it.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("markup") << QStringLiteral("<Bold>x</Bold> & \"q\" 'a'")
                            << QStringLiteral("<Bold>x</Bold> & \"q\" 'a'");
    QTest::newRow("closing tags")
        << QStringLiteral("</TextBlock></Hyperlink></Border></Page><Button/>")
        << QStringLiteral("</TextBlock></Hyperlink></Border></Page><Button/>");
    QTest::newRow("entity text") << QStringLiteral("&amp; &#10; &lt; &quot;")
                                 << QStringLiteral("&amp; &#10; &lt; &quot;");
    // These words are the template's placeholder names, picture names and tag prefix, so the row
    // proves that substitution never acts on text coming from the record.
    const QString words = QStringLiteral(
        "TW_Description TW_Record_type starred.png TW_Starred_text 000.png btn_show.png "
        "TW_Field_title "
        "TW_Field_data tovrin::copy TW_Tags_data TW_Notes_data <!-- "
        "__TOVRIN_WALLET_RECORD_FIELDS__ -->");
    QTest::newRow("placeholder words") << words << words;
    // Line endings are normalised: "\r\n" and a lone "\r" both become "\n", while the tab is kept.
    QTest::newRow("line breaks and tab") << QStringLiteral("one\r\ntwo\nthree\rfour\tend")
                                         << QStringLiteral("one\ntwo\nthree\nfour\tend");
    // The control character 0x01, the lone surrogate 0xD800 and the noncharacter 0xFFFF each come
    // out as U+FFFD.
    QTest::newRow("characters markup cannot carry")
        << QStringLiteral("a") + QChar(0x01) + QChar(0xD800) + QStringLiteral("b") + QChar(0xFFFF)
        << QStringLiteral("a\uFFFD\uFFFDb\uFFFD");
    QTest::newRow("white space kept")
        << QStringLiteral("  two  spaces  ") << QStringLiteral("  two  spaces  ");
  }
  // One typed text goes into every slot, each with its own digit suffix 2 to 7, so every
  // expectation can tell which slot a shown text came from.
  void record_texts_are_shown_as_typed() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    RecordViewData data;
    data.description = u16(typed);
    data.type_name = u16(typed + u'2');
    data.fields = {{u16(typed + u'3'), u16(typed + u'4'), FieldKind::Text, FieldStyle::Normal},
                   {u"Link", u16(typed + u'5'), FieldKind::Url, FieldStyle::Normal}};
    data.tags = u16(typed + u'6');
    data.notes = u16(typed + u'7');
    for (RecordViewLook look : {RecordViewLook::Docked, RecordViewLook::Floating}) {
      const auto& templates = tovr::ui::record_view_templates(look);
      // Both pages are rendered unmasked, so the Normal-style values must appear as typed.
      const auto header = tovr::ui::render_record_header(templates, data, false);
      const auto fields = tovr::ui::render_record_fields(templates, data, false);
      const QStringList header_texts = texts(*header);
      QVERIFY2(header_texts.contains(shown), qPrintable(header_texts.join(u'|')));
      QVERIFY(header_texts.contains(shown + u'2'));
      const QStringList field_texts = texts(*fields);
      QVERIFY2(field_texts.contains(shown + u'3'), qPrintable(field_texts.join(u'|')));
      QVERIFY(field_texts.contains(shown + u'4'));
      QVERIFY(field_texts.contains(shown + u'5'));
      // Tags are checked only for the docked look; the floating window has no tags section, as
      // empty_values_get_no_row shows.
      if (look == RecordViewLook::Docked) QVERIFY(field_texts.contains(shown + u'6'));
      // Notes go into the edit box found by kNotesBoxTag rather than into a text block, and must
      // read back exactly.
      QCOMPARE(fields->edit_box(QString::fromUtf16(tovr::ui::kNotesBoxTag))->toPlainText(),
               shown + u'7');
      // The copy buttons' names follow the field title as typed too.
      QCOMPARE(buttons(*fields).front()->accessibleName(), QStringLiteral("Copy ") + shown + u'3');
    }
  }

  // Templates may quote attributes with either quotation mark.
  void single_quoted_attributes_hold_any_text() {
    // Only the header template is set; the single text block binds TW_Description to its text and
    // TW_Record_type to its tooltip.
    tovr::app::RecordViewTemplates templates;
    templates.header =
        uR"(<Page xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation">)"
        uR"(<TextBlock Text='TW_Description' ToolTip='TW_Record_type'/></Page>)";
    RecordViewData data;
    // The description holds both quotation marks, '&' and '<', so substituting it into a
    // single-quoted attribute must escape the apostrophe as well.
    data.description = u"it's \"quoted\" & <b>";
    data.type_name = u"'";
    const auto header = tovr::ui::render_record_header(templates, data, true);
    const auto blocks = header->findChildren<MarkupTextBlock*>();
    // Exactly one block means the apostrophe did not end the attribute early and split the markup.
    QCOMPARE(blocks.size(), 1);
    QCOMPARE(blocks.front()->text(), QStringLiteral("it's \"quoted\" & <b>"));
    QCOMPARE(blocks.front()->toolTip(), QStringLiteral("'"));
  }

  void header_pictures_follow_the_record() {
    // A description equal to the star picture's name must stay text and must not turn into a
    // picture.
    RecordViewData data = one_field(FieldStyle::Normal, QStringLiteral("x"));
    data.description =
        u"starred.png";  // a placeholder word in the text does not change the picture
    // Icon number 7 becomes "007.svg": the source uses the number padded to three digits.
    data.icon = 7;
    for (const bool starred : {false, true}) {
      for (const bool masked : {false, true}) {
        data.starred = starred;
        const auto header = tovr::ui::render_record_header(docked(), data, masked);
        QStringList sources;
        for (const auto* image : header->findChildren<tovr::ui::MarkupImage*>())
          sources << image->source();
        // The header's pictures are the record icon first, then the star, and the star follows
        // data.starred only.
        QCOMPARE(sources,
                 (QStringList{"qrc:/icons/record/007.svg",
                              starred ? "qrc:/forms/starred.svg" : "qrc:/forms/unstarred.svg"}));
        QStringList tags;
        for (const MarkupImageButton* button : buttons(*header)) {
          tags << button->tag();
          QVERIFY(!button->accessibleName().isEmpty());
          // The mask button's picture is the opposite of the current state: "unmask" while masked,
          // "mask" while unmasked.
          if (button->tag() == u"tovrin::field_show") {
            QCOMPARE(button->source(), masked ? QStringLiteral("qrc:/forms/unmask.svg")
                                              : QStringLiteral("qrc:/forms/mask.svg"));
          }
        }
        // The docked header has the same four buttons in this order, whatever the starred and
        // masked states.
        QCOMPARE(tags, (QStringList{"tovrin::prev_record", "tovrin::next_record",
                                    "tovrin::field_show", "tovrin::floating"}));
        QVERIFY(texts(*header).contains(QStringLiteral("starred.png")));
      }
    }
    // This renders with the data left by the loop, so the record is starred here.
    const auto floating = tovr::ui::render_record_header(
        tovr::ui::record_view_templates(RecordViewLook::Floating), data, true);
    QStringList floating_tags;
    for (const MarkupImageButton* button : buttons(*floating)) floating_tags << button->tag();
    // The floating header has only the mask toggle and the button that returns to the normal view.
    QCOMPARE(floating_tags, (QStringList{"tovrin::field_show", "tovrin::normal_view"}));
    // Icon 78 falls back to "000.svg", the picture of icon 0.
    QCOMPARE(tovr::app::record_icon_source(78), u"qrc:/icons/record/000.svg");
  }

  // Every picture the pages name is in the artwork, and every button has its hover picture.
  void the_pictures_named_exist() {
    // A Password-style value makes the mask button and a masked value appear on the pages.
    RecordViewData data = one_field(FieldStyle::Password, QStringLiteral("secret"));
    QStringList missing;
    // picture_resource_path turns a source into a path that QFile::exists can check; missing
    // sources are collected, so one failure lists them all.
    const auto check = [&](const QString& source) {
      if (!QFile::exists(tovr::ui::picture_resource_path(source))) missing << source;
    };
    for (RecordViewLook look : {RecordViewLook::Docked, RecordViewLook::Floating}) {
      for (const bool masked : {false, true}) {
        // Icons 0 and 77 are tried; starred follows masked, so both star pictures are reached
        // across the loop.
        for (std::int32_t icon : {0, 77}) {
          data.icon = icon;
          data.starred = masked;
          const auto& templates = tovr::ui::record_view_templates(look);
          for (const auto& page : {tovr::ui::render_record_header(templates, data, masked),
                                   tovr::ui::render_record_fields(templates, data, masked)}) {
            for (const auto* image : page->findChildren<tovr::ui::MarkupImage*>())
              check(image->source());
            for (const MarkupImageButton* button : buttons(*page)) {
              check(button->source());
              // hover_picture_source gives the picture a button shows under the mouse; it is
              // checked alongside the normal one.
              check(tovr::ui::hover_picture_source(button->source()));
            }
          }
        }
      }
    }
    // The failure message names every missing source, separated by spaces.
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u' ')));
  }

  // Both fields are empty, so neither gets a row; only the section buttons remain.
  void empty_values_get_no_row() {
    RecordViewData data;
    data.fields = {{u"Username", u"", FieldKind::Text, FieldStyle::Normal},
                   {u"Password", u"", FieldKind::Text, FieldStyle::Password}};
    const auto docked_page = tovr::ui::render_record_fields(docked(), data, true);
    QCOMPARE(buttons(*docked_page).size(), 2);  // the tags and notes sections only
    QVERIFY(!texts(*docked_page).contains(QStringLiteral("Username")));
    const auto floating_page = tovr::ui::render_record_fields(
        tovr::ui::record_view_templates(RecordViewLook::Floating), data, true);
    QCOMPARE(buttons(*floating_page).size(), 1);  // no tags section in the floating window
    QCOMPARE(buttons(*floating_page).front()->tag(), QStringLiteral("tovrin::copy_notes"));
  }

  // An empty target means field_link_target returns no value for that field.
  void link_targets_data() {
    QTest::addColumn<FieldKind>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("target");  // empty: no link
    QTest::newRow("address without scheme") << FieldKind::Url << "www.example.com"
                                            << "http://www.example.com";
    QTest::newRow("https in capitals") << FieldKind::Url << "HTTPS://Example.com/a"
                                       << "HTTPS://Example.com/a";
    QTest::newRow("http") << FieldKind::Url << "http://example.com"
                          << "http://example.com";
    QTest::newRow("surrounding spaces") << FieldKind::Url << "  example.com "
                                        << "http://example.com";
    QTest::newRow("other scheme gets http") << FieldKind::Url << "javascript:alert(1)"
                                            << "http://javascript:alert(1)";
    // An Email value gets "mailto:" in front unless it already starts with it in any case; Text
    // and Phone fields never link.
    QTest::newRow("e-mail") << FieldKind::Email << "ann@example.com"
                            << "mailto:ann@example.com";
    QTest::newRow("mailto in capitals") << FieldKind::Email << "MAILTO:ann@example.com"
                                        << "MAILTO:ann@example.com";
    QTest::newRow("text field") << FieldKind::Text << "http://example.com"
                                << "";
    QTest::newRow("phone field") << FieldKind::Phone << "555 1234"
                                 << "";
    QTest::newRow("only spaces") << FieldKind::Url << "   "
                                 << "";
  }
  void link_targets() {
    QFETCH(FieldKind, kind);
    QFETCH(QString, value);
    QFETCH(QString, target);
    // A field is built as {title, value, kind, style}; the style plays no part in the target.
    const auto link = tovr::app::field_link_target({u"Site", u16(value), kind, FieldStyle::Normal});
    // No link is compared as an empty QString, which matches the empty target column.
    QCOMPARE(link ? QString::fromStdU16String(*link) : QString(), target);
  }

  void the_opener_opens_only_web_and_mail_links_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("opened");
    QTest::newRow("http") << "http://www.example.com" << true;
    QTest::newRow("https with path and query") << "https://example.com/a?b=c#d" << true;
    QTest::newRow("scheme in capitals") << "HTTPS://EXAMPLE.COM" << true;
    QTest::newRow("mailto") << "mailto:ann@example.com" << true;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    // This is the form link_targets produces for a javascript value, and the opener still refuses
    // it.
    QTest::newRow("javascript behind http") << "http://javascript:alert(1)" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("ftp") << "ftp://example.com/" << false;
    QTest::newRow("data") << "data:text/html,<script>x</script>" << false;
    QTest::newRow("smb") << "smb://server/share" << false;
    QTest::newRow("own tag") << "tovrin::copy 1" << false;
    QTest::newRow("no host") << "http://" << false;
    QTest::newRow("no address") << "mailto:" << false;
    QTest::newRow("relative") << "example.com" << false;
    QTest::newRow("spaces inside") << "http://exa mple.com" << false;
    QTest::newRow("empty") << "" << false;
  }
  void the_opener_opens_only_web_and_mail_links() {
    QFETCH(QString, target);
    QFETCH(bool, opened);
    QStringList handed_over, shown;
    // The first callable hands a QUrl to the desktop and reports whether it succeeded; the second
    // is given the text of a refused target.
    const LinkOpener opener(
        [&](const QUrl& url) {
          handed_over << url.toString();
          return true;
        },
        [&](const QString& refused) { shown << refused; });
    const LinkOpener::Result result = opener.open(target);
    QCOMPARE(result, opened ? LinkOpener::Result::Opened : LinkOpener::Result::Refused);
    QCOMPARE(handed_over.size(), opened ? 1 : 0);
    // A refused target is reported once and unchanged; an opened one reports nothing.
    QCOMPARE(shown, opened ? QStringList() : QStringList{target});
  }

  // When the desktop handler returns false, open returns Failed, and the refusal callback is not
  // called.
  void a_desktop_that_cannot_open_is_a_failure_shown_to_nobody() {
    int shown = 0;
    const LinkOpener opener([](const QUrl&) { return false; }, [&](const QString&) { ++shown; });
    QCOMPARE(opener.open(QStringLiteral("https://example.com")), LinkOpener::Result::Failed);
    QCOMPARE(shown, 0);
  }

  // The Mail field is Password-style, so whether it may link depends on the mask.
  void unmasked_links_lead_through_the_opener() {
    RecordViewData data;
    data.fields = {{u"Site", u"www.example.com", FieldKind::Url, FieldStyle::Normal},
                   {u"Mail", u"ann@example.com", FieldKind::Email, FieldStyle::Password}};
    // Masked, the password-style address is no link; unmasked it is.
    for (const bool masked : {true, false}) {
      const auto page = tovr::ui::render_record_fields(docked(), data, masked);
      // The page is shown and exposed so it gets a layout and the mouse click below reaches a real
      // link.
      page->resize(400, 300);
      page->show();
      QVERIFY(QTest::qWaitForWindowExposed(page.get()));
      QStringList link_tags;
      MarkupTextBlock* site = nullptr;
      for (MarkupTextBlock* block : page->findChildren<MarkupTextBlock*>()) {
        for (const QString& tag : block->link_tags()) link_tags << tag;
        // The site block is found by its exact text; the masked mail value never matches here.
        if (block->text() == u"www.example.com") site = block;
      }
      // While masked, only field 0 carries a link tag; unmasked, the mail field becomes
      // "tovrin::open 1" as well.
      QCOMPARE(link_tags, (masked ? QStringList{"tovrin::open 0"}
                                  : QStringList{"tovrin::open 0", "tovrin::open 1"}));
      QVERIFY(site);
      QSignalSpy activated(page.get(), &MarkupPage::activated);
      // The click lands 3 pixels right and 5 down from the contents' top-left, where the link text
      // begins.
      QTest::mouseClick(site, Qt::LeftButton, {}, site->contentsRect().topLeft() + QPoint(3, 5));
      QCOMPARE(activated.size(), 1);
      const RecordViewAction action = tovr::app::record_view_action(
          u16(activated.front().at(0).toString()), data.fields.size());
      QCOMPARE(action.command, RecordViewCommand::OpenField);
      QStringList opened;
      const LinkOpener opener(
          [&](const QUrl& url) {
            opened << url.toString();
            return true;
          },
          [](const QString&) {});
      // link_to_open gives the target of an OpenField action; it is dereferenced without a check
      // because field 0 has a link.
      opener.open(QString::fromStdU16String(*tovr::app::link_to_open(data, action)));
      QCOMPARE(opened, QStringList{"http://www.example.com"});
      // A field without a link, or past the end, opens nothing.
      QVERIFY(!tovr::app::link_to_open(data, {RecordViewCommand::OpenField, 5, {}}));
      // A command other than OpenField yields no link even for a field that has one.
      QVERIFY(!tovr::app::link_to_open(data, {RecordViewCommand::CopyField, 0, {}}));
    }
  }

  void data_comes_from_the_record_and_its_type() {
    // The new wallet is expected to hold a type named "Web Logins"; its id is found by name among
    // all type ids.
    tovr::wallet::WalletDB db;
    db.create(u"", u"");
    // 0 serves as "not found", which the check below relies on.
    std::int32_t web_logins = 0;
    for (std::int32_t id : db.ids(tovr::wallet::kTypes)) {
      if (db.get_type(id)->name() == u"Web Logins") web_logins = id;
    }
    QVERIFY(web_logins != 0);
    auto record = db.new_record(web_logins);
    record->set_name(u"Mail");
    record->set_value(0, u"ann");
    record->set_value(1, u"pw");
    // The tags hold the starred marker between two words; the data must drop it, set starred, and
    // list the rest sorted.
    record->set_tags(u"work ##starred## home");
    record->set_notes(u"line\r\nnext");
    RecordViewData data = tovr::app::record_view_data(*record);
    QCOMPARE(QString::fromStdU16String(data.type_name), QStringLiteral("Web Logins"));
    // The type defines three fields although only two values are set; the third, a Url field,
    // stays empty.
    QCOMPARE(data.fields.size(), std::size_t(3));
    QCOMPARE(QString::fromStdU16String(data.fields[1].title), QStringLiteral("Password"));
    QCOMPARE(data.fields[1].style, FieldStyle::Password);
    QCOMPARE(data.fields[2].kind, FieldKind::Url);
    QVERIFY(data.fields[2].value.empty());
    QCOMPARE(QString::fromStdU16String(data.tags), QStringLiteral("home work"));
    QVERIFY(data.starred);
    // The notes keep "\r\n" in the data; line endings are normalised only when shown, as
    // record_texts_are_shown_as_typed checks.
    QCOMPARE(QString::fromStdU16String(data.notes), QStringLiteral("line\r\nnext"));

    // Type id -1 gives a record with no type: it is named "Unassigned" with 15 fields, and the
    // out-of-range icon 900 becomes 0.
    auto loose = db.new_record(-1);
    loose->set_icon(900);
    data = tovr::app::record_view_data(*loose);
    QCOMPARE(QString::fromStdU16String(data.type_name), QStringLiteral("Unassigned"));
    QCOMPARE(data.fields.size(), std::size_t(15));
    QCOMPARE(data.icon, 0);
    QVERIFY(!data.starred);
  }
};

// QTEST_MAIN builds the application object and runs every test slot; the .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(RecordViewTest)
#include "record_view_test.moc"
