// The JSON reader still includes the old bind header; its global placeholders
// are not used here.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS

#include "command/messages/OrvelJsonStorage.h"

#include <sstream>
#include <stdexcept>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "platform/log/OrvelLogger.h"

using boost::property_tree::ptree;

namespace {

// Throws when arrays and objects nest deeper than `maxNesting`.
void CheckJsonNesting(const std::string& text, std::size_t maxNesting)
{
    // Counts open brackets outside strings, without checking that they match. With maxNesting 2,
    // "[[1]]" passes and "[[[" throws at the third bracket.
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string and expose its
            // brackets to the count.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The depth > 0 test for closers keeps a stray one from wrapping the unsigned depth;
            // malformed text is left for read_json to reject.
            if (++depth > maxNesting)
                throw std::runtime_error("JSON text nested too deeply");
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

ptree ParseJson(const std::string& text, std::size_t maxNesting)
{
    // Runs before the parser, so text nested too deeply never reaches it.
    CheckJsonNesting(text, maxNesting);
    std::istringstream stream(text);
    ptree tree;
    boost::property_tree::read_json(stream, tree);
    return tree;
}

std::string WriteJson(const ptree& tree)
{
    std::ostringstream stream;
    // The last argument asks for indented output. write_json throws on a tree JSON cannot express.
    boost::property_tree::write_json(stream, tree, true);
    return stream.str();
}

}  // namespace

COrvelJsonStorage::COrvelJsonStorage()
    : COrvelTreeStorage(std::make_shared<ptree>(), true)
{
}

bool COrvelJsonStorage::LoadFromString(const std::string& text)
{
    try {
        // A storage that does not own its tree refuses to load.
        if (!m_bOwnsTree)
            return false;
        // Parsing finishes before ReplaceTree is called, so text that fails to parse leaves the
        // current tree in place.
        ReplaceTree(ParseJson(text, kMaxTextNesting));
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelJsonStorage::LoadFromFile(const std::string& path)
{
    try {
        if (!m_bOwnsTree)
            return false;
        // A failed read or parse likewise throws before the tree is replaced.
        ReplaceTree(ParseJson(ReadTextFile(path), kMaxTextNesting));
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelJsonStorage::SaveToString(std::string& text)
{
    try {
        // The assignment comes after WriteJson has returned, so a tree that cannot be written
        // leaves the caller's text unchanged.
        text = WriteJson(*m_spTree);
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelJsonStorage::SaveToFile(const std::string& path)
{
    try {
        // The whole text first: a tree the writer refuses must not cost the
        // file its previous content.
        WriteTextFile(path, WriteJson(*m_spTree));
        return true;
    } ORVEL_CATCH_ALL(false)
}
