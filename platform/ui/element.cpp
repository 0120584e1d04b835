/*
 * Implements the element tree's value model and its three readings: queries, an indented text
 * rendering and JSON. Value holds one alternative of a variant, and toJSON and toText switch on
 * the variant index; parameters, modifiers and child elements reuse those conversions. Every
 * search runs on one pre-order walk whose visitor returns true to stop. render and toJSON recurse
 * into children in vector order. Non-integral numbers in both outputs go through one formatter
 * that picks the fewest significant digits that read back exactly.
 */
#include "platform/ui/element.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/json_text.h"

namespace ui {
namespace {

using foundation::appendJSONString;

// Shortest text that reads back as the same double (17 significant digits at most).
std::string formatNumber(double value) {
  // Non-finite values get fixed words; toJSON then quotes them, since JSON has no number for them.
  if (std::isinf(value)) return value > 0 ? "infinity" : "-infinity";
  if (std::isnan(value)) return "nan";
  // Whole numbers below 1e15 print with no exponent or fraction, so 3.0 gives "3" and 120000.0
  // gives "120000" rather than %g's "1.2e+05".
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
  }
  char buffer[40];
  // Tries more significant digits until strtod reads back the same double: 2.5 fails at "2"
  // (precision 1) and stops at "2.5"; 0.1 stops at once. If no precision up to 17 matches, buffer
  // keeps the 17-digit form.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  return buffer;
}

// Keys are written in vector order; a name that appears twice is written twice as it stands.
void appendParametersJSON(std::string& out, const std::vector<Parameter>& parameters) {
  out += '{';
  bool first = true;
  for (const auto& p : parameters) {
    if (!first) out += ',';
    first = false;
    appendJSONString(out, p.name);
    out += ':';
    out += p.value.toJSON();
  }
  out += '}';
}

// Comma-separated "name: value" pairs, e.g. "alignment: center, spacing: standard"; an empty
// vector gives an empty string.
std::string parametersText(const std::vector<Parameter>& parameters) {
  std::string out;
  for (const auto& p : parameters) {
    if (!out.empty()) out += ", ";
    out += p.name;
    out += ": ";
    out += p.value.toText();
  }
  return out;
}

// One line per element, indented two spaces per depth level, then each child at depth + 1. At
// depth 1 a verbatim text with one padding modifier reads as two spaces, Text(verbatim: hi), the
// shown text, then .padding(...).
void renderInto(std::string& out, const Element& element, int depth) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += element.kind;
  if (!element.parameters.empty()) {
    out += '(';
    out += parametersText(element.parameters);
    out += ')';
  }
  // The shown text is written with appendJSONString, as toJSON writes it.
  if (element.text) {
    out += ' ';
    appendJSONString(out, *element.text);
  }
  // Modifiers follow in the order applied, each as " .name(params)", with empty parentheses when
  // it has no parameters.
  for (const auto& m : element.modifiers) {
    out += " .";
    out += m.name;
    out += '(';
    out += parametersText(m.parameters);
    out += ')';
  }
  out += '\n';
  for (const auto& child : element.children) renderInto(out, child, depth + 1);
}

// Visits an element before its children, depth first. A visitor result of true is passed straight
// up, so no later sibling or ancestor's sibling is visited.
template <typename Visit>
bool visitPreOrder(const Element& element, const Visit& visit) {
  if (visit(element)) return true;
  for (const auto& child : element.children) {
    if (visitPreOrder(child, visit)) return true;
  }
  return false;
}

}  // namespace

Value::Value(List value) : storage_(std::move(value)) {}
Value::Value(Object value) : storage_(std::make_shared<const Object>(std::move(value))) {}

// Integers are widened to double, so magnitudes above 2^53 can lose precision here and in
// operator==.
double Value::asNumber() const {
  if (isInteger()) return static_cast<double>(asInteger());
  return std::get<double>(storage_);
}

// Linear search over the members in order; with duplicate names the first wins.
const Value* Value::member(std::string_view name) const {
  if (!isObject()) return nullptr;
  for (const auto& p : asObject()) {
    if (p.name == name) return &p.value;
  }
  return nullptr;
}

// Integer 1 and double 1.0 compare equal through asNumber. Objects compare by members, because
// comparing the shared_ptr alternatives would compare addresses. Every other pair, including lists
// whose items use this operator, falls to the variant comparison, where different alternatives are
// unequal.
bool Value::operator==(const Value& other) const {
  if (isNumber() && other.isNumber()) return asNumber() == other.asNumber();
  if (isObject() && other.isObject()) return asObject() == other.asObject();
  return storage_ == other.storage_;
}

std::string Value::toJSON() const {
  std::string out;
  // Indices follow the variant's alternative order: null, bool, integer, double, string, list, and
  // object as the default case.
  switch (storage_.index()) {
    case 0:
      return "null";
    case 1:
      return asBool() ? "true" : "false";
    case 2:
      return std::to_string(asInteger());
    case 3: {
      double number = std::get<double>(storage_);
      if (!std::isfinite(number)) {
        appendJSONString(out, formatNumber(number));
        return out;
      }
      return formatNumber(number);
    }
    case 4:
      appendJSONString(out, asString());
      return out;
    case 5: {
      out += '[';
      bool first = true;
      for (const auto& v : asList()) {
        if (!first) out += ',';
        first = false;
        out += v.toJSON();
      }
      out += ']';
      return out;
    }
    default:
      appendParametersJSON(out, asObject());
      return out;
  }
}

std::string Value::toText() const {
  switch (storage_.index()) {
    case 0:
      return "none";
    case 1:
      return asBool() ? "true" : "false";
    case 2:
      return std::to_string(asInteger());
    case 3:
      return formatNumber(std::get<double>(storage_));
    case 4: {
      const auto& s = asString();
      // Empty texts and texts holding a separator or quote are written through appendJSONString,
      // so "hello" prints bare but "a, b" cannot be mistaken for two list items.
      bool plain = !s.empty() && s.find_first_of(" ,:()[]{}\"\n") == std::string::npos;
      if (plain) return s;
      std::string out;
      appendJSONString(out, s);
      return out;
    }
    case 5: {
      std::string out = "[";
      for (size_t i = 0; i < asList().size(); ++i) {
        if (i) out += ", ";
        out += asList()[i].toText();
      }
      return out + "]";
    }
    default:
      return "{" + parametersText(asObject()) + "}";
  }
}

const Value* Modifier::parameter(std::string_view name) const {
  for (const auto& p : parameters) {
    if (p.name == name) return &p.value;
  }
  return nullptr;
}

// The first parameter with that name wins, as in Modifier::parameter; nullptr when none matches.
const Value* Element::parameter(std::string_view name) const {
  for (const auto& p : parameters) {
    if (p.name == name) return &p.value;
  }
  return nullptr;
}

const Modifier* Element::modifier(std::string_view name) const {
  for (const auto& m : modifiers) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

std::vector<const Modifier*> Element::modifiersNamed(std::string_view name) const {
  std::vector<const Modifier*> found;
  for (const auto& m : modifiers) {
    if (m.name == name) found.push_back(&m);
  }
  return found;
}

std::vector<std::string> Element::modifierNames() const {
  std::vector<std::string> names;
  for (const auto& m : modifiers) names.push_back(m.name);
  return names;
}

// The visitor stops at the first match. In pre-order this element is checked before any
// descendant, and an earlier sibling's whole subtree before a later sibling.
const Element* Element::find(std::string_view kind) const {
  const Element* found = nullptr;
  visitPreOrder(*this, [&](const Element& e) {
    if (e.kind != kind) return false;
    found = &e;
    return true;
  });
  return found;
}

// The visitor always returns false, so the walk covers the whole tree, this element included, and
// collects matches in pre-order.
std::vector<const Element*> Element::findAll(std::string_view kind) const {
  std::vector<const Element*> found;
  visitPreOrder(*this, [&](const Element& e) {
    if (e.kind == kind) found.push_back(&e);
    return false;
  });
  return found;
}

const Element* Element::findText(std::string_view shown) const {
  const Element* found = nullptr;
  visitPreOrder(*this, [&](const Element& e) {
    if (!e.text || *e.text != shown) return false;
    found = &e;
    return true;
  });
  return found;
}

// Texts are gathered in the same pre-order walk, so a parent's text comes before its children's.
std::vector<std::string> Element::texts() const {
  std::vector<std::string> shown;
  visitPreOrder(*this, [&](const Element& e) {
    if (e.text) shown.push_back(*e.text);
    return false;
  });
  return shown;
}

std::string Element::render() const {
  std::string out;
  renderInto(out, *this, 0);
  return out;
}

// Keys appear in the fixed order kind, parameters, text, modifiers, children. Empty collections
// and an absent text are left out, so an element with only a kind gives {"kind":"Rectangle"}.
std::string Element::toJSON() const {
  std::string out = "{\"kind\":";
  appendJSONString(out, kind);
  if (!parameters.empty()) {
    out += ",\"parameters\":";
    appendParametersJSON(out, parameters);
  }
  if (text) {
    out += ",\"text\":";
    appendJSONString(out, *text);
  }
  if (!modifiers.empty()) {
    out += ",\"modifiers\":[";
    for (size_t i = 0; i < modifiers.size(); ++i) {
      if (i) out += ',';
      out += "{\"name\":";
      appendJSONString(out, modifiers[i].name);
      if (!modifiers[i].parameters.empty()) {
        out += ",\"parameters\":";
        appendParametersJSON(out, modifiers[i].parameters);
      }
      out += '}';
    }
    out += ']';
  }
  if (!children.empty()) {
    out += ",\"children\":[";
    for (size_t i = 0; i < children.size(); ++i) {
      if (i) out += ',';
      out += children[i].toJSON();
    }
    out += ']';
  }
  out += '}';
  return out;
}

}  // namespace ui
