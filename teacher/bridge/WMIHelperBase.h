// The connection to the machine's drive list that the drive queries share.
#pragma once

class CWMIHelperBase {
public:
    virtual ~CWMIHelperBase() = default;
    // Opens the drive list; the helper stays unconnected when that fails.
    void Initialize();

protected:
    bool m_bServices = false;
};
