#pragma once
// The markup renderer: a small XAML-like language turned into Qt widgets.
//
// Elements: Page (the root, one child), Grid (with Grid.ColumnDefinitions / Grid.RowDefinitions;
// lengths "Auto", pixels, "*" or "N*"), StackPanel (Orientation), Border (Background, BorderBrush,
// BorderThickness, CornerRadius, Padding; one child), ScrollViewer (Vertical/Horizontal
// ScrollBarVisibility: Auto, Visible, Hidden, Disabled; one child), TextBlock (Text or inline
// content: text, Run, Bold, Italic, Underline, LineBreak, Hyperlink; TextWrapping, TextAlignment,
// Background), Image (Source, Stretch, and MouseEnter="ToolbarMouseEnter" /
// MouseLeave="ToolbarMouseLeave" for the hover picture), Rectangle (Fill, Stroke,
// StrokeThickness, RadiusX, RadiusY), Line (X1, Y1, X2, Y2, Stroke, StrokeThickness, Stretch),
// EditBox (a read-only plain-text edit: Text, Background, Foreground), CheckBox and RadioButton
// (Content, IsChecked, GroupName). Brushes: a colour, or SolidColorBrush, LinearGradientBrush
// (StartPoint, EndPoint) and RadialGradientBrush (Center, GradientOrigin, RadiusX) with
// GradientStop children, given as property elements (<Border.Background>...).
//
// Every element takes Width, Height, MinWidth, MinHeight, MaxWidth, MaxHeight (pixels), Margin,
// HorizontalAlignment, VerticalAlignment, Visibility, ToolTip, Tag, Name / x:Name,
// AutomationProperties.Name (its accessible name) and Grid.Row, Grid.Column, Grid.RowSpan,
// Grid.ColumnSpan; FontFamily, FontSize, FontWeight, FontStyle and Foreground are inherited by
// everything inside. FontSize is relative to the desktop font: 12 is the desktop font's size,
// 24 twice that, so pages follow the user's font and scaling. White space in text collapses as in
// XML markup unless xml:space="preserve" is given.
//
// A TextBlock whose only content is a Hyperlink holding only an Image is a picture button. A
// Hyperlink's Tag is reported through MarkupPage::activated; a CheckBox's or RadioButton's through
// MarkupPage::toggled. Picture and text buttons take keyboard focus in document order; a picture
// button's accessible name is its AutomationProperties.Name, else its ToolTip.
// Pictures come only from the application's resources (markup_pictures.h); a missing picture
// leaves its place empty.
#include <QString>
#include <memory>

#include "ui/markup/markup_page.h"

namespace tovr::ui {

/// Builds the widgets of markup, whose root element must be Page. The page has no parent; the
/// caller places it. Throws MarkupError for markup that is not well-formed, an unknown element or
/// attribute, a value that cannot be read, or an element where it is not allowed. GUI thread only.
std::unique_ptr<MarkupPage> render_markup(const QString& markup);

}  // namespace tovr::ui
