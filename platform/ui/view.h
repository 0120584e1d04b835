// Views: plain values whose content is built on demand from their fields and the environment.
//
// `View` is the one view type that elements and modifiers work on. A view type of the system's
// own code is any value with a `body()` that answers a view; it converts to `View` implicitly and
// appears in the drawn tree under its type name, with its body below it. Building (ui::build)
// turns a view into its drawn form (element.h). Views are immutable once made and may be copied
// and built on any thread.
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

#include "platform/device/default_screen.h"
#include "platform/ui/element.h"
#include "platform/ui/environment.h"
#include "platform/ui/style.h"

namespace ui {

class View;

// What one build carries down the tree: the environment and the size offered to the view.
struct BuildContext {
  EnvironmentValues environment;
  Size proposal;
};

// The kind-specific part of a view; modifiers are kept by `View`.
class ViewNode {
 public:
  virtual ~ViewNode() = default;
  virtual Element draw(const BuildContext& context) const = 0;
};

template <typename T>
concept CustomView = requires(const T& view) {
  {view.body()};
};

namespace detail {
std::string demangledTypeName(const char* mangled);

template <typename T>
class CustomViewNode;
}  // namespace detail

// The frame a view is placed in: fixed width and height, or flexible bounds; each optional.
struct FrameOptions {
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> minWidth;
  std::optional<double> maxWidth;
  std::optional<double> minHeight;
  std::optional<double> maxHeight;
  Alignment alignment = Alignment::center;
};

class View {
 public:
  // An empty view.
  View();
  explicit View(std::shared_ptr<const ViewNode> node) : node_(std::move(node)) {}
  template <CustomView T>
  requires(!std::is_same_v<std::decay_t<T>, View>) View(T custom)
      : node_(std::make_shared<detail::CustomViewNode<T>>(std::move(custom))) {}

  // Padding: the platform's standard length on all or chosen edges, or a given length.
  View padding() const { return padding(Edges::all(), std::nullopt); }
  View padding(double length) const { return padding(Edges::all(), length); }
  View padding(Edges edges, std::optional<double> length = std::nullopt) const;
  View frame(FrameOptions options) const;
  View font(Font font) const;
  View fontWeight(FontWeight weight) const;
  View monospacedDigit() const;
  View lineLimit(int lines) const;
  View minimumScaleFactor(double factor) const;
  View foregroundColor(Color color) const;
  View foregroundStyle(HierarchicalStyle style) const;
  View fill(Color color) const;
  View clipShape(RoundedRectangle shape) const;
  // Images: resizable with no cap insets.
  View resizable(ResizingMode mode = ResizingMode::stretch) const;
  View aspectRatio(ContentMode mode) const;
  View progressViewStyle(ProgressViewStyle style) const;
  View id(int64_t identity) const;
  // Any other modifier, for layers above this one (e.g. the activity tint of WidgetKit). It is
  // drawn only: the layout reads the typed parameters of padding() and frame(), so a modifier
  // made here never changes a size, whatever its name.
  View modifier(Modifier modifier) const;

  // The drawn form of this view with its modifiers (used by containers and by ui::build).
  Element draw(const BuildContext& context) const;

 private:
  // A padding as the layout reads it.
  struct PaddingLayout {
    Edges edges;
    double length;
  };
  // A modifier as applied: its drawn form and, for those that change the size offered to the
  // content, their typed parameters.
  struct AppliedModifier {
    Modifier drawn;
    std::variant<std::monostate, PaddingLayout, FrameOptions> layout;
  };
  View applying(AppliedModifier modifier) const;
  static Size contentProposal(Size proposal, const std::vector<AppliedModifier>& modifiers);

  std::shared_ptr<const ViewNode> node_;
  std::vector<AppliedModifier> modifiers_;
};

// Builds the drawn form of a view in an environment, offered `proposal` points (by default the
// whole screen of a device that names no size).
Element build(const View& view, const EnvironmentValues& environment = {},
              Size proposal = {device::kDefaultScreenWidth, device::kDefaultScreenHeight});

namespace detail {

// Installs a build's environment as this thread's current one for the lifetime of the scope.
class EnvironmentScope {
 public:
  explicit EnvironmentScope(const EnvironmentValues& environment);
  ~EnvironmentScope();
  EnvironmentScope(const EnvironmentScope&) = delete;
  EnvironmentScope& operator=(const EnvironmentScope&) = delete;

 private:
  const EnvironmentValues* previous_;
};

// A view of the system's own code: drawn as an element named after its type, with the element
// of its body as its one child. The body is built while the environment of this build is current,
// so its `Environment<...>` fields read this build's values.
template <typename T>
class CustomViewNode final : public ViewNode {
 public:
  explicit CustomViewNode(T value) : value_(std::move(value)) {}
  Element draw(const BuildContext& context) const override {
    Element element;
    element.kind = demangledTypeName(typeid(T).name());
    EnvironmentScope scope(context.environment);
    View body = value_.body();
    element.children.push_back(body.draw(context));
    return element;
  }

 private:
  T value_;
};

}  // namespace detail
}  // namespace ui
