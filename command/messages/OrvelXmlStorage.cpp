/*
 * Converts between XML text and the property tree held by the base class. Loading first scans the
 * raw text for nesting depth, then parses it into a separate tree, and only a finished tree is
 * installed through ReplaceTree. Saving goes the other way, building the complete text in memory
 * before it is handed over or written. Exceptions from any step end in the catch-all of the public
 * method, which turns them into false.
 */
#include "command/messages/OrvelXmlStorage.h"

#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/property_tree/xml_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "platform/log/OrvelLogger.h"

using boost::property_tree::ptree;

namespace {

// Throws when elements nest deeper than `maxNesting`. Skips what the reader
// skips (comments, CDATA, processing instructions, the document type and
// quoted attribute values), so the count never falls below the reader's.
void CheckXmlNesting(const std::string& text, std::size_t maxNesting)
{
    // An unterminated construct yields the text's size, so the next search for "<" finds nothing
    // and the scan ends.
    const auto skipPast = [&text](std::size_t from, const char* end) {
        const std::size_t at = text.find(end, from);
        return at == std::string::npos ? text.size() : at + std::char_traits<char>::length(end);
    };
    std::size_t depth = 0;
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        if (text.compare(i, 4, "<!--") == 0) {
            i = skipPast(i + 4, "-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            i = skipPast(i + 9, "]]>");
        } else if (text.compare(i, 2, "<?") == 0) {
            i = skipPast(i + 2, "?>");
        } else if (text.compare(i, 2, "<!") == 0) {
            // An internal subset such as [<!ENTITY a "b">] contains ">" of its own, so only a ">"
            // outside the brackets ends the declaration.
            std::size_t brackets = 0;
            for (i += 2; i < text.size() && (text[i] != '>' || brackets > 0); ++i) {
                if (text[i] == '[')
                    ++brackets;
                else if (text[i] == ']' && brackets > 0)
                    --brackets;
            }
        } else if (text.compare(i, 2, "</") == 0) {
            // The count is unsigned; a stray closing tag must not wrap it below zero.
            if (depth > 0)
                --depth;
            i = skipPast(i + 2, ">");
        } else {
            // Tested before the tag's end is known, so a self-closing element counts as a level
            // too: with a limit of 1, <a><b/></a> throws at b.
            if (depth + 1 > maxNesting)
                throw std::runtime_error("XML text nested too deeply");
            char quote = 0;
            for (++i; i < text.size(); ++i) {
                const char c = text[i];
                if (quote != 0) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            // A tag ending in "/>" opens no level, and a tag cut off by the end of the text is not
            // counted.
            if (i < text.size() && text[i - 1] != '/')
                ++depth;
        }
    }
}

ptree ParseXml(const std::string& text, std::size_t maxNesting)
{
    // Must come before read_xml, whose recursion is what the limit protects the stack from.
    CheckXmlNesting(text, maxNesting);
    std::istringstream stream(text);
    ptree tree;
    boost::property_tree::read_xml(stream, tree);
    return tree;
}

std::string WriteXml(const ptree& tree)
{
    std::ostringstream stream;
    // The encoding only names itself in the declaration; the strings are written without
    // conversion.
    boost::property_tree::write_xml(stream, tree, boost::property_tree::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
    return stream.str();
}

}  // namespace

COrvelXmlStorage::COrvelXmlStorage()
    : COrvelTreeStorage(std::make_shared<ptree>(), true)
{
}

bool COrvelXmlStorage::LoadFromString(const std::string& text)
{
    try {
        if (!m_bOwnsTree)
            return false;
        // Parsing completes before ReplaceTree is entered, so a throw leaves m_spTree untouched.
        ReplaceTree(ParseXml(text, kMaxTextNesting));
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelXmlStorage::LoadFromFile(const std::string& path)
{
    try {
        if (!m_bOwnsTree)
            return false;
        ReplaceTree(ParseXml(ReadTextFile(path), kMaxTextNesting));
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelXmlStorage::SaveToString(std::string& text)
{
    try {
        // Assigned only once the text is complete; a failed write keeps the caller's old content.
        text = WriteXml(*m_spTree);
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelXmlStorage::SaveToFile(const std::string& path)
{
    try {
        // The whole text first, so a failed write of the tree leaves the file alone.
        WriteTextFile(path, WriteXml(*m_spTree));
        return true;
    } ORVEL_CATCH_ALL(false)
}
