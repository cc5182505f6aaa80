/*
 * Fills a progress report once, at construction, after which its const fields cannot change.
 */
#include "command/manager/FileTransferProgressDataImpl.h"

#include <utility>

// The strings arrive by value and are moved into place, so a caller that passes temporaries pays
// for no extra copy. The numbers are stored as given, without any check.
CFileTransferProgressDataImpl::CFileTransferProgressDataImpl(std::uint16_t mcsId, std::uint64_t offset,
                                                             std::uint64_t fileSize, std::wstring fileName,
                                                             std::uint32_t flags, std::uint32_t status,
                                                             std::uint64_t transferId, std::uint32_t resultCode,
                                                             std::wstring filePath)
    : m_nMcsId(mcsId),
      m_nOffset(offset),
      m_nFileSize(fileSize),
      m_strFileName(std::move(fileName)),
      m_nFlags(flags),
      m_nStatus(status),
      m_nTransferId(transferId),
      m_nResultCode(resultCode),
      m_strFilePath(std::move(filePath))
{
}
