// Demo frame update, type 39, version 1: the changed region of a received
// showcase frame, as a raw image the message owns alone (or none). After the
// header: u8 image present; with an image u16 width, u16 height, u8 bits per
// pixel, u32 byte count n and the n bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/image/IOrvelImage.h"
#include "command/messages/OrvelMessageBase.h"

class COrvelMessageDemoUpdateFrame : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageDemoUpdateFrame();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override { DumpHeader(text); }
    std::string GetClassName() const override { return "COrvelMessageDemoUpdateTiles"; }

    // Takes over the image (the previous one is destroyed).
    void SetImage(std::unique_ptr<IOrvelImage> image) { m_pImage = std::move(image); }
    // Hands the image out; the message is left without one.
    std::unique_ptr<IOrvelImage> TakeImage() { return std::move(m_pImage); }
    const IOrvelImage* GetImage() const { return m_pImage.get(); }

private:
    std::unique_ptr<IOrvelImage> m_pImage;
};
