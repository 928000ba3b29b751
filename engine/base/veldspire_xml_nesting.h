// How deeply the elements of an XML text nest, measured before the text is
// given to a parser that descends into nested elements recursively (as
// RapidXML does), so that text from outside cannot exhaust the stack.
#pragma once

#include <cstddef>

namespace VeldspireCore {

// Whether the elements of the text from `begin` to `end` nest deeper than
// `limit`, counted as a parser descends into them: every start tag that is
// not empty opens a level and every end tag closes one; comments,
// processing instructions, CDATA sections and declarations open none, and
// quoted attribute values may hold any character. Text that ends inside a
// tag is measured as far as it goes.
bool XmlNestsDeeperThan(const char* begin, const char* end, size_t limit) noexcept;

}  // namespace VeldspireCore
