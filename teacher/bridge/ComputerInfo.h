// A computer found on the network, for the computers pane.
#pragma once

#include <cstdint>
#include <string>

class CComputerInfo {
public:
    std::wstring m_strName;
    std::wstring m_strDescription;  // no sender fills it
    std::uint32_t m_dwIPAddress = 0;  // network byte order, as discovered
    int m_bInClassroom = 0;           // set by the document: already a student of the open classroom
};
