// Common part of the file-transfer commands that travel over the session
// layer (start 69, stop 70, request 71; version 2). Wire form after the
// header: u16 m_nSenderMcsId, wide m_strFileName, u8 m_eOperation.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

// What a file-transfer command asks for; one byte on the wire.
enum class FileTransferOperation : std::uint8_t {
    eNone = 0,          // a request
    eCollectStart = 1,  // start collecting a file from the students
    eCollectStop = 2,
    eSendStart = 3,     // start sending a file to the students
    eSendStop = 4,
};

class COrvelMessageFileTransferBase : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 2;

    // A version-0 or version-1 peer sends the header alone: true, nothing more read.
    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;

    void SetFileName(std::wstring fileName) { m_strFileName = std::move(fileName); }
    std::wstring GetFileName() const { return m_strFileName; }

    std::uint16_t m_nSenderMcsId = 0;  // the teacher's own user id when the teacher sends
    std::wstring m_strFileName;
    FileTransferOperation m_eOperation = FileTransferOperation::eNone;

protected:
    explicit COrvelMessageFileTransferBase(int type) : COrvelMessageBase(type, kVersion) {}
};
