// Lookups in a drawn tree for tests: each answers an assertion result that names what is missing
// and what is there instead, so a test asserts on it (`ASSERT_TRUE(findElement(tree, "Image",
// &icon))`) and a missing element fails that one test rather than ending the test program.
// Plain functions over plain data: any thread.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/element.h"

namespace ui::testing {

namespace detail {

inline std::string describe(const Element& element) {
  return element.text ? element.kind + " \"" + *element.text + "\"" : element.kind;
}
inline std::string describe(const Modifier& modifier) {
  return "the " + modifier.name + " modifier";
}

template <typename Named>
std::string namesOf(const std::vector<Named>& items) {
  if (items.empty()) return "none";
  std::string names;
  for (const auto& item : items) names += (names.empty() ? "" : ", ") + item.name;
  return names;
}

}  // namespace detail

// The first element of `kind` in `tree` (depth-first, the tree itself included).
inline ::testing::AssertionResult findElement(const Element& tree, std::string_view kind,
                                              const Element** found) {
  *found = tree.find(kind);
  if (*found) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no " << kind << " element in the tree:\n"
                                       << tree.render();
}

// The first text element of `tree` that shows `shown`.
inline ::testing::AssertionResult findText(const Element& tree, std::string_view shown,
                                           const Element** found) {
  *found = tree.findText(shown);
  if (*found) return ::testing::AssertionSuccess();
  std::string texts;
  for (const auto& text : tree.texts()) texts += (texts.empty() ? "\"" : ", \"") + text + "\"";
  return ::testing::AssertionFailure() << "no text \"" << shown << "\" in the tree; it shows "
                                       << (texts.empty() ? "no text" : texts);
}

// The first modifier `name` of `element`.
inline ::testing::AssertionResult findModifier(const Element& element, std::string_view name,
                                               const Modifier** found) {
  *found = element.modifier(name);
  if (*found) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << detail::describe(element) << " has no " << name
         << " modifier; its modifiers: " << detail::namesOf(element.modifiers);
}

// The parameter `name` of an element or a modifier.
template <typename Holder>
::testing::AssertionResult findParameter(const Holder& holder, std::string_view name,
                                         const Value** found) {
  *found = holder.parameter(name);
  if (*found) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << detail::describe(holder) << " has no parameter \"" << name
         << "\"; its parameters: " << detail::namesOf(holder.parameters);
}

// The parameter `name` of the first modifier `modifierName` of `element`.
inline ::testing::AssertionResult findParameter(const Element& element,
                                                std::string_view modifierName,
                                                std::string_view name, const Value** found) {
  *found = nullptr;
  const Modifier* modifier = nullptr;
  if (auto result = findModifier(element, modifierName, &modifier); !result) return result;
  if (auto result = findParameter(*modifier, name, found); !result) {
    return result << " (on " << detail::describe(element) << ")";
  }
  return ::testing::AssertionSuccess();
}

// The member `name` of an object value.
inline ::testing::AssertionResult findMember(const Value& object, std::string_view name,
                                             const Value** found) {
  *found = object.member(name);
  if (*found) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no member \"" << name << "\" in " << object.toText();
}

}  // namespace ui::testing
