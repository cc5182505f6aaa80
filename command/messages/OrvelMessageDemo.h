// Base of the demo start (34) and demo preferences (36) commands. New form
// after the header: u8 display option, u32 teacher address, u16 teacher port,
// u32 demo id, u32 demo sender address, u16 sender id. The legacy classes use
// the 1024-byte command block instead (_LegacyLoad, _LegacySave).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageDemo : public COrvelMessageBase {
public:
    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    // No header lines: the members only.
    void Dump(std::string& text) const override;

    // The command block at the read position (at most 1024 bytes of it).
    bool _LegacyLoad(COrvelBaseStorage& storage);
    // Turns m_dwMsgType into the legacy code (34 -> 1012, 36 -> 1095) and
    // writes the block; the preferences code has no block and fails.
    bool _LegacySave(COrvelBaseStorage& storage);
    // The same message, of the same class: each student is told a demo id of
    // its own in a copy of the demonstration's message.
    virtual std::shared_ptr<COrvelMessageDemo> Copy() const = 0;
    // A demo id of the 15 bits that student programs were made for, from the
    // system's own unpredictable source: it must not follow from the time,
    // from another id drawn before, or from anything else a computer on the
    // network can know.
    static std::uint32_t DrawDemoId();

    std::int32_t m_eDisplayOption = 0;              // 0 full screen, 1 window; one byte on the wire
    std::uint32_t m_vipIfTeacherAddr = 0;           // IPv4
    std::uint32_t m_vipIfMulticastBroadcastAddr = 0;  // IPv4; legacy block only
    std::uint16_t m_vipIfTeacherPort = 0;
    std::uint32_t m_nDemoId = 0;
    std::uint16_t m_nSenderId = 0;                  // session-layer user id
    std::uint32_t m_dwMsgType;                      // the type code, or the legacy code once saved so
    std::uint32_t m_dwDemoSenderIp = 0;             // IPv4
    std::uint8_t m_nDisplayIndex = 0;               // not serialized: the teacher display to show

protected:
    COrvelMessageDemo(int type, std::uint8_t version)
        : COrvelMessageBase(type, version), m_dwMsgType(static_cast<std::uint32_t>(type))
    {
    }
};
