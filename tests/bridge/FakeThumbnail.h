// A thumbnail as the command library hands it to the bridge: the image bytes
// and the student's id, every header field 0.
#pragma once

#include <memory>
#include <string>

#include "command/messages/IScreenThumbnailResponseData.h"
#include "common/image/OrvelMemoryBuffer.h"

namespace orvel::test {

// Stands in for a received thumbnail where only the picture and the sender's id matter. The id
// given at construction lasts until SetUserId replaces it.
class FakeThumbnail : public IScreenThumbnailResponseData {
public:
    FakeThumbnail(std::shared_ptr<COrvelMemoryBuffer> image, std::string userId)
        : m_image(std::move(image)), m_userId(std::move(userId))
    {
    }
    std::uint32_t GetHeaderField1() const override { return 0; }
    std::uint32_t GetHeaderField2() const override { return 0; }
    std::uint32_t GetHeaderField3() const override { return 0; }
    std::uint32_t GetHeaderField4() const override { return 0; }
    std::uint32_t GetHeaderField5() const override { return 0; }
    std::uint32_t GetHeaderField6() const override { return 0; }
    // Stays 0 whatever the image holds, so code given this fake must take the size from the buffer
    // itself.
    std::uint32_t GetFrameLength() const override { return 0; }
    // Hands out the same buffer on each call, shared and not copied: a change made through one
    // pointer shows through the others, and a null image comes back as null.
    std::shared_ptr<COrvelMemoryBuffer> GetImageData() const override { return m_image; }
    std::uint16_t GetSenderMcsId() const override { return 0; }
    void SetUserId(const std::string& userId) override { m_userId = userId; }
    std::string GetUserId() const override { return m_userId; }

private:
    std::shared_ptr<COrvelMemoryBuffer> m_image;
    std::string m_userId;
};

}  // namespace orvel::test
