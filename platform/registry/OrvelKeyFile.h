// The text of a key's values file. One value per line:
//
//   # a comment (also ';'); blank lines are allowed
//   "ConnectorPort"=dword:60000
//   "Big"=qword:0x1122334455667788
//   "Default"=sz:"6F9619FF-8B86-D011-B42D-00C04FC964FF"
//   "Path"=expand_sz:"%HOME%\\Orvel"
//   "Lines"=multi_sz:"first","second"
//   "Blob"=binary:01,ab,ff
//
// Numbers are decimal or 0x-hexadecimal. Texts are quoted; inside them \\ \"
// \n \r \t and \uXXXX are the escapes, other characters stand as UTF-8.
// Spaces may surround '=' and follow ':' and ','. A UTF-8 byte-order mark
// and CRLF line ends are accepted.
//
// The file is outside input: a line that cannot be read, a name given on
// more than one line and a last line without its end of line (a file cut
// short) are all kept out of the values, each with a problem text, so such
// a file reads as missing values and never as wrong ones.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/OrvelRegistry.h"

namespace platform::registry {

// A values file larger than this is not read, and no write makes one.
constexpr std::size_t kMaxKeyFileBytes = 1 << 20;
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::string_view kValuesFileName = "values.reg";

struct KeyFileLine {
    enum class Kind { Blank, Comment, Value, Broken };
    Kind kind = Kind::Blank;
    int number = 0;         // 1-based line number
    std::string_view text;  // the line as found, without its end of line
    std::string name;       // Value, and a Broken line whose name is given twice
    Value value;            // Value
    std::string problem;    // Broken
};

struct KeyFile {
    std::vector<KeyFileLine> lines;
    // The last line had no end of line: it is Broken and a rewrite drops it.
    bool cutShort = false;
};

// Parses every line of `text`, which must outlive the result.
KeyFile ParseKeyFile(std::string_view text);

// One line (with its end of line) for the value; false when a text of the
// value is not UTF-8 or holds a NUL character, or the name is not valid.
bool FormatValueLine(std::string_view name, const Value& value, std::string& line);

// A text as it stands in the file: quoted, with the escapes above.
std::string QuoteText(std::string_view text);

}  // namespace platform::registry
