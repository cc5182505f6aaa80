// The tile of a student: it carries the last encoded screen thumbnail the
// student sent, exactly as sent. A tile holding one is connected.
#pragma once

#include <memory>

#include "common/image/OrvelMemoryBuffer.h"
#include "uikit/tiles/CTile.h"

class ORVEL_EXPORT CStudentTile : public CTile {
public:
    CStudentTile(CTilesWnd* owner, const std::wstring& name);
    ~CStudentTile() override;

    // An empty pointer makes the tile not connected.
    void SetImageData(const std::shared_ptr<const COrvelMemoryBuffer>& data) { m_spImageData = data; }
    void GetImageData(std::shared_ptr<const COrvelMemoryBuffer>& data) const { data = m_spImageData; }
    bool IsConnected() const { return m_spImageData != nullptr; }

private:
    std::shared_ptr<const COrvelMemoryBuffer> m_spImageData;
};
