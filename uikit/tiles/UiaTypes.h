// The accessibility vocabulary the grid's providers answer in: the numbers of
// the properties, patterns and control types they know, their results and
// values. Plain C++: the providers are tested directly, and a thin adapter
// shows them to assistive tools.
#pragma once

#include <string>
#include <variant>

namespace orvel::tiles {

enum class UiaResult {
    Ok,
    Fail,                 // the design's E_FAIL
    ElementNotAvailable,  // 0x80040201: what the element stood for is gone
};

// Empty, a whole number, a truth value or a text.
using UiaValue = std::variant<std::monostate, int, bool, std::wstring>;

enum class NavigateDirection { Parent = 0, NextSibling = 1, PreviousSibling = 2, FirstChild = 3, LastChild = 4 };

constexpr int kUiaRootObjectId = -25;
constexpr int kUiaAppendRuntimeId = 3;
constexpr int kUiaSelectionPatternId = 10001;
constexpr int kUiaSelectionItemPatternId = 10010;
constexpr int kUiaControlTypePropertyId = 30003;
constexpr int kUiaNamePropertyId = 30005;
constexpr int kUiaIsKeyboardFocusablePropertyId = 30009;
constexpr int kUiaAutomationIdPropertyId = 30011;
constexpr int kUiaIsControlElementPropertyId = 30016;
constexpr int kUiaIsContentElementPropertyId = 30017;
constexpr int kUiaListItemControlTypeId = 50007;
constexpr int kUiaCustomControlTypeId = 50025;

}  // namespace orvel::tiles
