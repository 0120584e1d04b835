// Style values of the view framework: alignments, edges, fonts, colours and shapes, each with the
// form it takes in the drawn tree. Plain values; thread-safe to copy.
#pragma once

#include <limits>
#include <optional>
#include <string>

#include "platform/ui/element.h"

namespace ui {

inline constexpr double infinity = std::numeric_limits<double>::infinity();

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom, firstTextBaseline, lastTextBaseline };
enum class Alignment {
  center,
  leading,
  trailing,
  top,
  bottom,
  topLeading,
  topTrailing,
  bottomLeading,
  bottomTrailing
};

std::string name(HorizontalAlignment alignment);
std::string name(VerticalAlignment alignment);
std::string name(Alignment alignment);

// A set of edges, as padding takes it.
class Edges {
 public:
  static constexpr Edges top() { return Edges(1); }
  static constexpr Edges leading() { return Edges(2); }
  static constexpr Edges bottom() { return Edges(4); }
  static constexpr Edges trailing() { return Edges(8); }
  static constexpr Edges horizontal() { return Edges(2 | 8); }
  static constexpr Edges vertical() { return Edges(1 | 4); }
  static constexpr Edges all() { return Edges(15); }

  constexpr Edges operator|(Edges other) const { return Edges(bits_ | other.bits_); }
  constexpr bool contains(Edges other) const { return (bits_ & other.bits_) == other.bits_; }
  constexpr bool operator==(const Edges&) const = default;
  // "all", "horizontal", "vertical", or the single edges joined by "+", e.g. "top+leading".
  std::string name() const;

 private:
  constexpr explicit Edges(int bits) : bits_(bits) {}
  int bits_;
};

enum class TextStyle {
  largeTitle,
  title,
  title2,
  title3,
  headline,
  subheadline,
  body,
  callout,
  footnote,
  caption,
  caption2
};
enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
enum class FontDesign { standard, monospaced, rounded, serif };

std::string name(TextStyle style);
std::string name(FontWeight weight);
std::string name(FontDesign design);

// A system font: a text style with an optional weight and design.
struct Font {
  Font(TextStyle textStyle = TextStyle::body) : style(textStyle) {}

  TextStyle style;
  std::optional<FontWeight> fontWeight;
  std::optional<FontDesign> fontDesign;

  static Font largeTitle() { return Font(TextStyle::largeTitle); }
  static Font title() { return Font(TextStyle::title); }
  static Font title2() { return Font(TextStyle::title2); }
  static Font title3() { return Font(TextStyle::title3); }
  static Font headline() { return Font(TextStyle::headline); }
  static Font subheadline() { return Font(TextStyle::subheadline); }
  static Font body() { return Font(TextStyle::body); }
  static Font callout() { return Font(TextStyle::callout); }
  static Font footnote() { return Font(TextStyle::footnote); }
  static Font caption() { return Font(TextStyle::caption); }
  static Font caption2() { return Font(TextStyle::caption2); }

  Font weight(FontWeight w) const;
  Font monospaced() const;
  bool operator==(const Font&) const = default;
  // {textStyle, weight?, design?}
  Value value() const;
};

// A colour: one of the system's named colours, or components (red, green, blue, alpha in 0...1);
// either with an opacity applied on top.
class Color {
 public:
  static Color black() { return Color("black"); }
  static Color white() { return Color("white"); }
  static Color gray() { return Color("gray"); }
  static Color blue() { return Color("blue"); }
  static Color orange() { return Color("orange"); }
  static Color red() { return Color("red"); }
  static Color green() { return Color("green"); }
  // A colour from components, as UIKit's colour initialiser takes them.
  static Color components(double red, double green, double blue, double alpha);

  Color opacity(double opacity) const;
  bool operator==(const Color&) const = default;
  // {name, opacity?} or {red, green, blue, alpha, opacity?}
  Value value() const;

 private:
  explicit Color(std::string name) : name_(std::move(name)) {}
  Color() = default;
  std::string name_;
  double red_ = 0, green_ = 0, blue_ = 0, alpha_ = 1;
  std::optional<double> opacity_;
};

// The hierarchical levels of the foreground style.
enum class HierarchicalStyle { primary, secondary, tertiary, quaternary };
std::string name(HierarchicalStyle style);

enum class ContentMode { fit, fill };
enum class ResizingMode { stretch, tile };
enum class RoundedCornerStyle { circular, continuous };
enum class ProgressViewStyle { linear, circular };
std::string name(ContentMode mode);
std::string name(ResizingMode mode);
std::string name(RoundedCornerStyle style);
std::string name(ProgressViewStyle style);

// A rounded rectangle, as a clip shape.
struct RoundedRectangle {
  double cornerRadius = 0;
  RoundedCornerStyle style = RoundedCornerStyle::continuous;
  Value value() const;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

}  // namespace ui
