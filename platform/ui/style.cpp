/*
 * Gives the style enums stable names and turns fonts, colours and rounded rectangles into
 * parameter values for the element tree. Each name function switches over the enumerators and ends
 * with a fallback name for a value outside them. Font and Color modifiers return changed copies,
 * so one font or colour can be derived from another without altering it. Their value methods write
 * the optional members only when they are set.
 */
#include "platform/ui/style.h"

namespace ui {

// A value outside the enumerators, such as one cast from an integer, reads as "center"; the other
// name functions fall back the same way.
std::string name(HorizontalAlignment alignment) {
  switch (alignment) {
    case HorizontalAlignment::leading:
      return "leading";
    case HorizontalAlignment::center:
      return "center";
    case HorizontalAlignment::trailing:
      return "trailing";
  }
  return "center";
}

std::string name(VerticalAlignment alignment) {
  switch (alignment) {
    case VerticalAlignment::top:
      return "top";
    case VerticalAlignment::center:
      return "center";
    case VerticalAlignment::bottom:
      return "bottom";
    case VerticalAlignment::firstTextBaseline:
      return "firstTextBaseline";
    case VerticalAlignment::lastTextBaseline:
      return "lastTextBaseline";
  }
  return "center";
}

std::string name(Alignment alignment) {
  switch (alignment) {
    case Alignment::center:
      return "center";
    case Alignment::leading:
      return "leading";
    case Alignment::trailing:
      return "trailing";
    case Alignment::top:
      return "top";
    case Alignment::bottom:
      return "bottom";
    case Alignment::topLeading:
      return "topLeading";
    case Alignment::topTrailing:
      return "topTrailing";
    case Alignment::bottomLeading:
      return "bottomLeading";
    case Alignment::bottomTrailing:
      return "bottomTrailing";
  }
  return "center";
}

// The three named sets are matched exactly first. Any other set is spelled out in the order top,
// leading, bottom, trailing, joined by '+', such as "top+trailing".
std::string Edges::name() const {
  if (*this == all()) return "all";
  if (*this == horizontal()) return "horizontal";
  if (*this == vertical()) return "vertical";
  std::string out;
  auto add = [&](Edges edge, const char* text) {
    if (!contains(edge)) return;
    if (!out.empty()) out += '+';
    out += text;
  };
  add(top(), "top");
  add(leading(), "leading");
  add(bottom(), "bottom");
  add(trailing(), "trailing");
  return out;
}

std::string name(TextStyle style) {
  switch (style) {
    case TextStyle::largeTitle:
      return "largeTitle";
    case TextStyle::title:
      return "title";
    case TextStyle::title2:
      return "title2";
    case TextStyle::title3:
      return "title3";
    case TextStyle::headline:
      return "headline";
    case TextStyle::subheadline:
      return "subheadline";
    case TextStyle::body:
      return "body";
    case TextStyle::callout:
      return "callout";
    case TextStyle::footnote:
      return "footnote";
    case TextStyle::caption:
      return "caption";
    case TextStyle::caption2:
      return "caption2";
  }
  return "body";
}

std::string name(FontWeight weight) {
  switch (weight) {
    case FontWeight::ultraLight:
      return "ultraLight";
    case FontWeight::thin:
      return "thin";
    case FontWeight::light:
      return "light";
    case FontWeight::regular:
      return "regular";
    case FontWeight::medium:
      return "medium";
    case FontWeight::semibold:
      return "semibold";
    case FontWeight::bold:
      return "bold";
    case FontWeight::heavy:
      return "heavy";
    case FontWeight::black:
      return "black";
  }
  return "regular";
}

std::string name(FontDesign design) {
  switch (design) {
    case FontDesign::standard:
      // The standard design is written as "default", not after its enumerator.
      return "default";
    case FontDesign::monospaced:
      return "monospaced";
    case FontDesign::rounded:
      return "rounded";
    case FontDesign::serif:
      return "serif";
  }
  return "default";
}

// Returns a copy with the weight set and leaves the font it is called on as it was, so a base font
// can be shared.
Font Font::weight(FontWeight w) const {
  Font copy = *this;
  copy.fontWeight = w;
  return copy;
}

Font Font::monospaced() const {
  Font copy = *this;
  copy.fontDesign = FontDesign::monospaced;
  return copy;
}

// Members come in the order textStyle, weight, design, with weight and design only when set, e.g.
// {textStyle: body, weight: bold}.
Value Font::value() const {
  Value::Object members{{"textStyle", name(style)}};
  if (fontWeight) members.push_back({"weight", name(*fontWeight)});
  if (fontDesign) members.push_back({"design", name(*fontDesign)});
  return members;
}

// Sets the four components on a default-made Color; value writes components only when name_ is
// empty.
Color Color::components(double red, double green, double blue, double alpha) {
  Color color;
  color.red_ = red;
  color.green_ = green;
  color.blue_ = blue;
  color.alpha_ = alpha;
  return color;
}

Color Color::opacity(double opacity) const {
  Color copy = *this;
  copy.opacity_ = opacity;
  return copy;
}

// A named colour writes only its name; any other writes all four components. Opacity is a member
// separate from alpha and appears only when set, so alpha 1 with opacity 0.5 keeps both.
Value Color::value() const {
  Value::Object members;
  if (!name_.empty()) {
    members.push_back({"name", name_});
  } else {
    members.push_back({"red", red_});
    members.push_back({"green", green_});
    members.push_back({"blue", blue_});
    members.push_back({"alpha", alpha_});
  }
  if (opacity_) members.push_back({"opacity", *opacity_});
  return members;
}

std::string name(HierarchicalStyle style) {
  switch (style) {
    case HierarchicalStyle::primary:
      return "primary";
    case HierarchicalStyle::secondary:
      return "secondary";
    case HierarchicalStyle::tertiary:
      return "tertiary";
    case HierarchicalStyle::quaternary:
      return "quaternary";
  }
  return "primary";
}

// Two-valued modes: any value other than the first named one maps to the second name.
std::string name(ContentMode mode) { return mode == ContentMode::fit ? "fit" : "fill"; }
std::string name(ResizingMode mode) { return mode == ResizingMode::stretch ? "stretch" : "tile"; }
std::string name(RoundedCornerStyle style) {
  return style == RoundedCornerStyle::continuous ? "continuous" : "circular";
}
std::string name(ProgressViewStyle style) {
  return style == ProgressViewStyle::linear ? "linear" : "circular";
}

// All three members are always written, with the shape kind first.
Value RoundedRectangle::value() const {
  return Value::Object{
      {"shape", "RoundedRectangle"}, {"cornerRadius", cornerRadius}, {"style", name(style)}};
}

}  // namespace ui
