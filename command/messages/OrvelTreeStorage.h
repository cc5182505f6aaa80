// The keyed storage over a property tree with string keys and values. The JSON
// and XML storages own their tree; GetChildren hands out views of nodes inside
// it. Every view shares ownership of the whole tree, so a view stays valid
// after the storage that made it is gone.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>

#include "command/messages/OrvelBaseStorage.h"

class COrvelTreeStorage : public COrvelBaseStorage {
public:
    // A view of `tree`; `ownsTree` says whether this storage may replace it.
    COrvelTreeStorage(std::shared_ptr<boost::property_tree::ptree> tree, bool ownsTree);
    ~COrvelTreeStorage() override;

    COrvelTreeStorage(const COrvelTreeStorage&) = delete;
    COrvelTreeStorage& operator=(const COrvelTreeStorage&) = delete;

    // Key paths are split at "."; missing nodes are created.
    bool PutWString(const std::string& key, const std::wstring& value) override;
    bool PutString(const std::string& key, const std::string& value) override;
    bool PutDouble(const std::string& key, double value) override;
    bool PutFloat(const std::string& key, float value) override;
    bool PutUInt64(const std::string& key, std::uint64_t value) override;
    bool PutInt64(const std::string& key, std::int64_t value) override;
    bool PutUInt32(const std::string& key, std::uint32_t value) override;
    bool PutInt32(const std::string& key, std::int32_t value) override;
    bool PutUInt16(const std::string& key, std::uint16_t value) override;
    bool PutInt16(const std::string& key, std::int16_t value) override;
    bool PutUInt8(const std::string& key, std::uint8_t value) override;
    bool PutInt8(const std::string& key, std::int8_t value) override;
    bool PutBool(const std::string& key, bool value) override;

    // A direct child with exactly this key; the key is not split. Never logs.
    bool HasKey(const std::string& key) override;

    // A missing path or a text that does not convert is logged as an error;
    // optional keys are tested with HasKey first.
    bool GetWString(const std::string& key, std::wstring& value) override;
    bool GetString(const std::string& key, std::string& value) override;
    bool GetDouble(const std::string& key, double& value) override;
    bool GetFloat(const std::string& key, float& value) override;
    bool GetUInt64(const std::string& key, std::uint64_t& value) override;
    bool GetInt64(const std::string& key, std::int64_t& value) override;
    bool GetUInt32(const std::string& key, std::uint32_t& value) override;
    bool GetInt32(const std::string& key, std::int32_t& value) override;
    bool GetUInt16(const std::string& key, std::uint16_t& value) override;
    bool GetInt16(const std::string& key, std::int16_t& value) override;
    bool GetUInt8(const std::string& key, std::uint8_t& value) override;
    bool GetInt8(const std::string& key, std::int8_t& value) override;
    bool GetBool(const std::string& key, bool& value) override;

    // One view per child of the node at the dotted path, in the tree's order;
    // the child's own key is not part of its view.
    std::vector<std::shared_ptr<COrvelTreeStorage>> GetChildren(const std::string& key);

protected:
    // The readers and the tree itself recurse once per level, so loaded text
    // nested deeper than this is refused before it can exhaust the stack.
    // Our own files are a handful of levels deep.
    static constexpr std::size_t kMaxTextNesting = 256;

    // For the text forms. Loading installs a new tree instead of overwriting
    // the old one in place, so views handed out earlier never dangle.
    void ReplaceTree(boost::property_tree::ptree&& tree);
    // Both throw on failure. `path` is UTF-8.
    static std::string ReadTextFile(const std::string& path);
    static void WriteTextFile(const std::string& path, const std::string& text);

    std::shared_ptr<boost::property_tree::ptree> m_spTree;
    bool m_bOwnsTree;
};
