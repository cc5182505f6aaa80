/*
 * Keeps named values in a Boost property tree, where each is held as text under a key. The Put
 * methods turn a value into text and the getters turn it back; a step that fails throws, and the
 * catch macro makes that false or an empty list. The file helpers and ReplaceTree have no such
 * catch, so their exceptions reach the caller. GetChildren hands out storages that share this
 * one's tree, so a change made through a child shows in the parent.
 */
#include "command/messages/OrvelTreeStorage.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"

using boost::property_tree::ptree;

namespace {

// The tree's stream translator writes 8-bit values as numbers and bools as
// "true"/"false", and reads back what it writes (plus "1"/"0" for bools).
template <typename T>
bool PutValue(ptree& tree, const std::string& key, const T& value)
{
    // put takes the key as a dotted path, creates the nodes that are missing and replaces a value
    // already there. "a.b" sets b under a.
    tree.put(key, value);
    return true;
}

// Throws for a missing path or a text that does not convert; `value` is
// assigned only on success.
template <typename T>
bool GetValue(const ptree& tree, const std::string& key, T& value)
{
    value = tree.get<T>(key);
    return true;
}

}  // namespace

// The tree is used without a null test by the methods below, so it must be set before a key is
// read or written. The flag is only stored here; the shared pointer keeps the tree alive whatever
// its value.
COrvelTreeStorage::COrvelTreeStorage(std::shared_ptr<ptree> tree, bool ownsTree)
    : m_spTree(std::move(tree)), m_bOwnsTree(ownsTree)
{
}

COrvelTreeStorage::~COrvelTreeStorage() = default;

void COrvelTreeStorage::ReplaceTree(ptree&& tree)
{
    // Makes a new tree instead of assigning into the old one, so child storages handed out earlier
    // keep the old tree and do not see the new content.
    m_spTree = std::make_shared<ptree>(std::move(tree));
}

std::string COrvelTreeStorage::ReadTextFile(const std::string& path)
{
    // Binary mode hands over the bytes as they are, without line-end translation on Windows.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad())
        throw std::runtime_error("cannot read " + path);
    return text;
}

void COrvelTreeStorage::WriteTextFile(const std::string& path, const std::string& text)
{
    // Opening truncates, so the previous content is gone even if the write then fails.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed here and not by the destructor, because close flushes the buffer and may be the first
    // step to notice a full disk. The test below then covers both the write and the close.
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

// A child storage points into the tree and keeps all of it alive, but it does not keep its node in
// place: erasing that node from the tree would leave the child dangling.
std::vector<std::shared_ptr<COrvelTreeStorage>> COrvelTreeStorage::GetChildren(const std::string& key)
{
    try {
        std::vector<std::shared_ptr<COrvelTreeStorage>> children;
        // The optional refers to the node itself, not to a copy, so the children can be edited in
        // place. A missing key gives the same empty list as a node without children, and only the
        // log line tells them apart.
        const auto node = m_spTree->get_child_optional(key);
        if (!node) {
            orvel::log::Write(orvel::log::Info, "Key <" + key + "> not found");
            return children;
        }
        children.reserve(node->size());
        // Each view shares ownership of the whole tree while pointing at its node.
        for (auto& child : *node)
            children.push_back(std::make_shared<COrvelTreeStorage>(std::shared_ptr<ptree>(m_spTree, &child.second), false));
        return children;
    } ORVEL_CATCH_ALL({})
}

// PutValue itself returns only true; false comes from the catch macro when the tree throws. The
// other Put methods work the same way.
bool COrvelTreeStorage::PutBool(const std::string& key, bool value)
{
    try {
        return PutValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::PutInt8(const std::string& key, std::int8_t value)
{
    try {
        return PutValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::PutUInt8(const std::string& key, std::uint8_t value)
{
    try {
        return PutValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::PutInt16(const std::string& key, std::int16_t value)
{
    try {
        return PutValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::PutInt32(const std::string& key, std::int32_t value)
{
    try {
        return PutValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::PutUInt16(const std::string& key, std::uint16_t value)
{
    try {
        return PutValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::PutUInt32(const std::string& key, std::uint32_t value)
{
    try {
        return PutValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::PutInt64(const std::string& key, std::int64_t value)
{
    try {
        // Held as decimal digits with no detour through double, so values beyond 2^53 stay exact.
        return PutValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::PutUInt64(const std::string& key, std::uint64_t value)
{
    try {
        return PutValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::PutFloat(const std::string& key, float value)
{
    try {
        return PutValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::PutDouble(const std::string& key, double value)
{
    try {
        return PutValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::PutString(const std::string& key, const std::string& value)
{
    try {
        // The bytes go in unchanged and are not checked to be UTF-8, unlike the text PutWString
        // stores.
        return PutValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::PutWString(const std::string& key, const std::wstring& value)
{
    try {
        // A text that is not valid Unicode is refused rather than stored empty.
        std::string utf8;
        if (!orvel::text::WideToUtf8(value, utf8))
            throw std::range_error("text does not convert to UTF-8");
        // Reached only after the conversion has succeeded, so a refused text leaves an earlier
        // value under the key in place.
        return PutValue(*m_spTree, key, utf8);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::HasKey(const std::string& key)
{
    try {
        // find looks at the direct children only and does not split the key at dots. "a.b" is
        // sought here as one name, while the getters walk from a to b.
        return m_spTree->find(key) != m_spTree->not_found();
    } ORVEL_CATCH_ALL(false)
}

// On false the caller's value is unchanged, here and in the other getters, so a default set
// beforehand survives a missing key or a text that does not convert.
bool COrvelTreeStorage::GetBool(const std::string& key, bool& value)
{
    try {
        return GetValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::GetInt8(const std::string& key, std::int8_t& value)
{
    try {
        return GetValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::GetUInt8(const std::string& key, std::uint8_t& value)
{
    try {
        // Read as a number and held to the type's range: "65" gives 65 and not the character code
        // of "6", and "300" fails.
        return GetValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::GetInt16(const std::string& key, std::int16_t& value)
{
    try {
        return GetValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::GetUInt16(const std::string& key, std::uint16_t& value)
{
    try {
        return GetValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::GetInt32(const std::string& key, std::int32_t& value)
{
    try {
        // The whole text has to convert: "12" gives 12, while "12abc" fails instead of stopping at
        // the letters.
        return GetValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::GetUInt32(const std::string& key, std::uint32_t& value)
{
    try {
        return GetValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::GetInt64(const std::string& key, std::int64_t& value)
{
    try {
        return GetValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::GetUInt64(const std::string& key, std::uint64_t& value)
{
    try {
        return GetValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::GetFloat(const std::string& key, float& value)
{
    try {
        return GetValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::GetDouble(const std::string& key, double& value)
{
    try {
        return GetValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::GetString(const std::string& key, std::string& value)
{
    try {
        // Text needs no conversion, so only a missing key fails here; a key with an empty value
        // succeeds and gives an empty string.
        return GetValue(*m_spTree, key, value);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelTreeStorage::GetWString(const std::string& key, std::wstring& value)
{
    try {
        // Strict, over the whole text: bytes that are not UTF-8 fail the read
        // instead of passing for an empty value.
        std::wstring wide;
        // Converts into a local first, so a failure leaves the caller's value alone. A missing key
        // throws from get before the conversion starts.
        if (!orvel::text::Utf8ToWide(m_spTree->get<std::string>(key), wide))
            throw std::range_error("text is not UTF-8");
        value = std::move(wide);
        return true;
    } ORVEL_CATCH_ALL(false)
}
