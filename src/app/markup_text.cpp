/*
 * Turns UTF-16 text into text that markup can carry, and fills a template's placeholder words.
 * escape_markup walks the input once. It swaps markup-special characters and line breaks for
 * entity references, and puts U+FFFD in place of any code unit XML cannot hold. A surrogate pair
 * is kept only when both halves are there. fill_placeholders also scans the template once: it
 * copies unmatched stretches in bulk and appends each replacement without scanning it again.
 */
#include "app/markup_text.h"

namespace tovr::app {

namespace {

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

constexpr char16_t kReplacementCharacter = 0xFFFD;

}  // namespace

std::u16string escape_markup(std::u16string_view text) {
  std::u16string out;
  // The extra eighth is only a guess at the growth from entity references; the string still grows
  // as needed when many characters expand.
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'&':
        out += u"&amp;";
        continue;
      case u'<':
        out += u"&lt;";
        continue;
      case u'>':
        out += u"&gt;";
        continue;
      case u'"':
        out += u"&quot;";
        continue;
      case u'\'':
        out += u"&apos;";
        continue;
      case u'\t':
        out += u"&#9;";
        continue;
      case u'\r':
        // A CR followed by LF gives one reference because the LF is skipped, so "a\r\nb" becomes
        // "a&#10;b" rather than two breaks.
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        out += u"&#10;";
        continue;
      case u'\n':
        out += u"&#10;";
        continue;
      default:
        break;
    }
    // Only characters that the switch did not handle reach this point, so tab, CR and LF never
    // become U+FFFD here.
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
      out.push_back(kReplacementCharacter);
    } else if (is_high_surrogate(c)) {
      // A high half is kept only when a low half comes right after it; both are copied and i moves
      // past the pair.
      if (i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
        out.push_back(c);
        out.push_back(text[++i]);
      } else {
        out.push_back(kReplacementCharacter);
      }
    } else if (is_low_surrogate(c)) {
      out.push_back(kReplacementCharacter);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::u16string fill_placeholders(std::u16string_view text,
                                 std::span<const Placeholder> placeholders) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 2);
  std::size_t copied = 0;  // text before this position is in out already
  std::size_t i = 0;
  while (i < text.size()) {
    const std::u16string_view rest = text.substr(i);
    const Placeholder* found = nullptr;
    for (const Placeholder& placeholder : placeholders) {
      if (!placeholder.word.empty() && rest.starts_with(placeholder.word)) {
        found = &placeholder;
        break;
      }
    }
    if (!found) {
      ++i;
      continue;
    }
    out.append(text.substr(copied, i - copied));
    out.append(found->replacement);
    i += found->word.size();
    copied = i;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace tovr::app
