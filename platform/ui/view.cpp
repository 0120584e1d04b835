/*
 * Builds views into their drawn elements. A View holds a shared node for its kind and a list of
 * applied modifiers. Each modifier method answers a copy with one more entry, and only padding and
 * frame pair the drawn modifier with typed values that the layout reads. Drawing first narrows the
 * offered size by undoing those values from the outermost inwards, then draws the node with that
 * size and appends the drawn modifiers in the order applied. A thread-local pointer names the
 * environment of the running build: build and custom views install it through EnvironmentScope.
 */
#include "platform/ui/view.h"

#include <cmath>

#include "platform/foundation/clock.h"
#include "platform/foundation/process_info.h"
#include "platform/ui/elements.h"

namespace ui {
namespace {

// Null outside any build. Being thread-local, builds running on different threads never see each
// other's environment.
thread_local const EnvironmentValues* currentEnvironment = nullptr;

// The length the platform uses for a padding without one.
constexpr double kStandardPadding = 16;

// Drawn form of a padding length: the number when given, else the word "standard". The layout then
// uses kStandardPadding, so padding() draws "standard" yet takes 16 points from each edge.
Value optionalLength(std::optional<double> length) {
  return length ? Value(*length) : Value("standard");
}

class EmptyNode final : public ViewNode {
 public:
  Element draw(const BuildContext&) const override { return Element{"EmptyView"}; }
};

}  // namespace

// The default comes from the clock each time it is asked for, not once.
foundation::Date DateKey::defaultValue() { return foundation::Clock::now(); }

foundation::OperatingSystemVersion SystemVersionKey::defaultValue() {
  return foundation::ProcessInfo::processInfo().operatingSystemVersion();
}

const EnvironmentValues& EnvironmentValues::current() {
  // Allocated once and never destroyed, so the reference it answers stays valid for callers at any
  // time, including during static destruction.
  static const EnvironmentValues* defaults = new EnvironmentValues;
  return currentEnvironment ? *currentEnvironment : *defaults;
}

namespace detail {

// Keeps the pointer that was current so that a nested scope, such as a custom view's inside build,
// restores the outer environment when it ends. Only the address is kept, so the environment must
// outlive the scope.
EnvironmentScope::EnvironmentScope(const EnvironmentValues& environment)
    : previous_(currentEnvironment) {
  currentEnvironment = &environment;
}

EnvironmentScope::~EnvironmentScope() { currentEnvironment = previous_; }

std::string demangledTypeName(const char* mangled) {
  int status = 0;
  char* text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // Falls back to the mangled text when demangling fails; freeing the null result of a failed call
  // does nothing.
  std::string name = status == 0 && text ? text : mangled;
  std::free(text);
  // The drawn tree names a view by its own name, without its namespace.
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    if (name[i] == '>') --depth;
    // Only a "::" outside template brackets counts as a qualifier. So "ui::Outer" gives "Outer",
    // while "ns::Box<ui::View>" gives "Box<ui::View>" with its arguments left whole.
    if (depth == 0 && name.compare(i, 2, "::") == 0) start = i + 2;
  }
  return name.substr(start);
}

}  // namespace detail

View::View() : node_(std::make_shared<EmptyNode>()) {}

// The size offered to a view's content once the view's modifiers have taken their share: applied
// modifiers are undone from the outermost (the last applied) inwards.
Size View::contentProposal(Size proposal, const std::vector<AppliedModifier>& modifiers) {
  // Reverse order matters for frames. For padding(10).frame({.width = 100}) the frame is undone
  // first and sets 100, then the padding takes 20, leaving 80 for the content.
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
    if (const auto* padding = std::get_if<PaddingLayout>(&it->layout)) {
      if (padding->edges.contains(Edges::leading())) proposal.width -= padding->length;
      if (padding->edges.contains(Edges::trailing())) proposal.width -= padding->length;
      if (padding->edges.contains(Edges::top())) proposal.height -= padding->length;
      if (padding->edges.contains(Edges::bottom())) proposal.height -= padding->length;
      // A padding larger than the offer leaves zero rather than a negative size; a negative length
      // widens the offer.
      proposal.width = std::max(0.0, proposal.width);
      proposal.height = std::max(0.0, proposal.height);
    } else if (const auto* frame = std::get_if<FrameOptions>(&it->layout)) {
      auto clampTo = [](double& length, std::optional<double> fixed, std::optional<double> min,
                        std::optional<double> max) {
        // A fixed length replaces the offer, whatever the bounds say.
        if (fixed) {
          length = *fixed;
          return;
        }
        // An infinite maximum, as in maxWidth: infinity, leaves the offer as it is. The minimum
        // comes after the maximum, so it wins when the two conflict.
        if (max && std::isfinite(*max)) length = std::min(length, *max);
        if (min) length = std::max(length, *min);
      };
      clampTo(proposal.width, frame->width, frame->minWidth, frame->maxWidth);
      clampTo(proposal.height, frame->height, frame->minHeight, frame->maxHeight);
    }
  }
  return proposal;
}

View View::applying(AppliedModifier modifier) const {
  // The copy shares the node and gets its own modifier list, so the original view is left
  // unchanged.
  View copy = *this;
  copy.modifiers_.push_back(std::move(modifier));
  return copy;
}

// No layout part: the content keeps the full offer, whatever the modifier's name.
View View::modifier(Modifier modifier) const { return applying({std::move(modifier), {}}); }

View View::padding(Edges edges, std::optional<double> length) const {
  return applying({{"padding", {{"edges", edges.name()}, {"length", optionalLength(length)}}},
                   PaddingLayout{edges, length.value_or(kStandardPadding)}});
}

View View::frame(FrameOptions o) const {
  std::vector<Parameter> p;
  auto add = [&](const char* name, std::optional<double> v) {
    if (v) p.push_back({name, *v});
  };
  add("width", o.width);
  add("height", o.height);
  add("minWidth", o.minWidth);
  add("maxWidth", o.maxWidth);
  add("minHeight", o.minHeight);
  add("maxHeight", o.maxHeight);
  // Only the bounds given are drawn, in this fixed order; the alignment is always drawn, even at
  // its center default.
  p.push_back({"alignment", name(o.alignment)});
  return applying({{"frame", std::move(p)}, o});
}

// The font's value object becomes the parameter list, so its members, such as textStyle, are the
// modifier's parameters.
View View::font(Font font) const { return modifier({"font", font.value().asObject()}); }
View View::fontWeight(FontWeight weight) const {
  return modifier({"fontWeight", {{"weight", name(weight)}}});
}
View View::monospacedDigit() const { return modifier({"monospacedDigit", {}}); }
View View::lineLimit(int lines) const { return modifier({"lineLimit", {{"lines", lines}}}); }
View View::minimumScaleFactor(double factor) const {
  return modifier({"minimumScaleFactor", {{"factor", factor}}});
}
View View::foregroundColor(Color color) const {
  return modifier({"foregroundColor", {{"color", color.value()}}});
}
View View::foregroundStyle(HierarchicalStyle style) const {
  return modifier({"foregroundStyle", {{"style", name(style)}}});
}
View View::fill(Color color) const { return modifier({"fill", {{"color", color.value()}}}); }
View View::clipShape(RoundedRectangle shape) const {
  return modifier({"clipShape", {{"shape", shape.value()}}});
}
View View::resizable(ResizingMode mode) const {
  return modifier({"resizable", {{"capInsets", "none"}, {"resizingMode", name(mode)}}});
}
View View::aspectRatio(ContentMode mode) const {
  return modifier({"aspectRatio", {{"contentMode", name(mode)}}});
}
View View::progressViewStyle(ProgressViewStyle style) const {
  return modifier({"progressViewStyle", {{"style", name(style)}}});
}
View View::id(int64_t identity) const { return modifier({"id", {{"id", identity}}}); }

Element View::draw(const BuildContext& context) const {
  BuildContext inner = context;
  // The content is drawn with the offer its own modifiers leave; the caller's context keeps the
  // full one.
  inner.proposal = contentProposal(context.proposal, modifiers_);
  Element element = node_->draw(inner);
  // Appended after any modifiers the node's element already carries.
  for (const auto& applied : modifiers_) element.modifiers.push_back(applied.drawn);
  return element;
}

Element build(const View& view, const EnvironmentValues& environment, Size proposal) {
  // The context holds its own copy of the environment, and the scope points at that copy until
  // this function returns.
  BuildContext context{environment, proposal};
  detail::EnvironmentScope scope(context.environment);
  return view.draw(context);
}

}  // namespace ui
