/*
 * Carries one optional image between the message and a storage. Save writes the header, a presence
 * byte, the sizes, a byte count and the buffer's bytes; Load reads them back in the same order and
 * builds a new raw image from them. The fields have no tags, so the two methods must keep the same
 * order and widths. Both work on m_pImage, which may be null: the body is then the presence byte
 * alone.
 */
#include "command/messages/OrvelMessageDemoUpdateFrame.h"

#include "common/image/OrvelImage.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageDemoUpdateFrame::COrvelMessageDemoUpdateFrame()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageDemoUpdateFrame), kVersion)
{
}

bool COrvelMessageDemoUpdateFrame::Save(COrvelBaseStorage& storage)
{
    try {
        if (!SaveHeader(storage))
            return false;
        bool result = storage.WriteUInt8(m_pImage ? 1 : 0);
        if (!m_pImage)
            return result;
        const auto buffer = m_pImage->GetBuffer();
        // An image without a buffer goes out with count 0 and no bytes behind it. With a 16-byte
        // buffer the part after the header takes 1 + 2 + 2 + 1 + 4 + 16 = 26 bytes.
        const std::uint32_t count = buffer ? buffer->GetSize() : 0;
        // The call stands to the left of && result, so each later write is still attempted after a
        // failed one, and a single failure is enough to make the return value false.
        result = storage.Write(m_pImage->GetWidth()) && result;
        result = storage.Write(m_pImage->GetHeight()) && result;
        result = storage.Write(m_pImage->GetBitsPerPixel()) && result;
        result = storage.Write(count) && result;
        if (count > 0)
            result = storage.WriteBytes(buffer->GetData(), count) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageDemoUpdateFrame::Load(COrvelBaseStorage& storage)
{
    try {
        if (!LoadHeader(storage) || m_nMsgVersion > 1)
            return false;
        std::uint8_t present = 0;
        if (!storage.ReadUInt8(present))
            return false;
        if (present == 0)
            return true;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        std::uint8_t bitsPerPixel = 0;
        if (!storage.Read(width) || !storage.Read(height) || !storage.Read(bitsPerPixel))
            return false;
        auto image = std::make_unique<OrvelImage>(kImageFormatRaw);
        image->SetWidth(width);
        image->SetHeight(height);
        image->SetBitsPerPixel(bitsPerPixel);
        // The message owns the image from here on and the local is empty, so the pixels below are
        // appended through m_pImage.
        m_pImage = std::move(image);
        std::uint32_t count = 0;
        if (!storage.Read(count))
            return false;
        // The sizes come from the peer: bounded like every image. The count
        // is taken as it stands, as Save writes whatever the buffer holds;
        // whoever reads the pixels checks them against the buffer's size.
        if (width > kMaxImageDimension || height > kMaxImageDimension)
            return false;
        // A count of 0 is accepted: the image keeps its sizes and gets no pixels.
        if (count == 0)
            return true;
        // ReadPointer checks the count against the bytes that remain.
        const std::uint8_t* bytes = nullptr;
        if (!storage.ReadPointer(&bytes, count) || !bytes)
            return false;
        return m_pImage->GetBuffer()->Append(bytes, count);
    }
    ORVEL_CATCH_ALL(false)
}
