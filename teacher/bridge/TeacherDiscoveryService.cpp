#include "teacher/bridge/TeacherDiscoveryService.h"

#include "platform/log/OrvelLogger.h"
#include "teacher/bridge/BoundedText.h"
#include "teacher/bridge/BridgeMessages.h"
#include "teacher/bridge/ComputerInfo.h"
#include "teacher/bridge/RecordPosting.h"
#include "teacher/bridge/StringConversions.h"

CTeacherDiscoveryService::CTeacherDiscoveryService(std::weak_ptr<ITeacherClassroomManager> classroomManager,
                                                   std::shared_ptr<IMainWindowPoster> mainWindow)
    : m_wpClassroomManager(std::move(classroomManager)), m_spMainWindow(std::move(mainWindow))
{
}

// A thread still running is ended by the base.
CTeacherDiscoveryService::~CTeacherDiscoveryService() = default;

int CTeacherDiscoveryService::Start()
{
    try {
        if (m_nRunState.load() != orvel::eStopped)
            return m_nRunState.load();
        std::lock_guard lock(m_csRequests);
        // Requested before the post: the worker may settle the state as soon
        // as the request is posted, and must not be overwritten afterwards.
        int stopped = orvel::eStopped;
        if (m_nRunState.compare_exchange_strong(stopped, orvel::eStartRequested) &&
            !PostThreadMsg(kMsgStartDiscovery, 0, 0, kThreadMsgTries))
            m_nRunState.store(orvel::eStopped);
        return m_nRunState.load();
    }
    ORVEL_CATCH_ALL(orvel::eStopped)
}

int CTeacherDiscoveryService::Stop()
{
    try {
        if (m_nRunState.load() != orvel::eRunning)
            return m_nRunState.load();
        std::lock_guard lock(m_csRequests);
        if (m_nRunState.load() == orvel::eRunning) {
            m_nRunState.store(orvel::eStopRequested);
            PostThreadMsg(kMsgStopDiscovery, 0, 0, kThreadMsgTries);
        }
        return m_nRunState.load();
    }
    ORVEL_CATCH_ALL(orvel::eStopped)
}

std::shared_ptr<CThreadBase> CTeacherDiscoveryService::GetThisShared() { return shared_from_this(); }

bool CTeacherDiscoveryService::ProcessThreadMsg(UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case kMsgStartDiscovery: OnDiscoveryServiceStart(); return true;
    case kMsgStopDiscovery: OnDiscoveryServiceStop(); return true;
    default: return false;
    }
}

void CTeacherDiscoveryService::OnDiscoveryServiceStart()
{
    try {
        if (auto manager = m_wpClassroomManager.lock()) {
            std::shared_ptr<IOrvelDiscoveryEvents> events = shared_from_this();
            if (manager->StartDiscoveryService(events)) {
                m_nRunState.store(orvel::eRunning);
                return;
            }
        } else {
            orvel::log::Write(orvel::log::Error,
                              "CTeacherDiscoveryService::OnDiscoveryServiceStart - invalid classroom manager");
        }
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
    m_nRunState.store(orvel::eStopped);
}

void CTeacherDiscoveryService::OnDiscoveryServiceStop()
{
    try {
        if (auto manager = m_wpClassroomManager.lock()) {
            if (!manager->StopDiscoveryService())
                orvel::log::Write(orvel::log::Error,
                                  "CTeacherDiscoveryService::OnDiscoveryServiceStop - failed to stop service");
        } else {
            orvel::log::Write(orvel::log::Error,
                              "CTeacherDiscoveryService::OnDiscoveryServiceStop - invalid classroom manager");
        }
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
    m_nRunState.store(orvel::eStopped);
}

void CTeacherDiscoveryService::OnServiceResolved(std::wstring name, std::uint32_t address)
{
    try {
        auto record = std::make_unique<CComputerInfo>();
        record->m_strName = BoundedText(WStringToCString(name));
        record->m_dwIPAddress = address;
        PostRecord(m_spMainWindow.get(), orvel::bridge::kMsgComputerFound, std::move(record));
    }
    ORVEL_CATCH_ALL()
}
