#include "command/manager/ConnectionManager.h"

// TODO(19)
CConnectionManager::CConnectionManager(const std::shared_ptr<IOrvelClassroomManager>&) {}
CConnectionManager::~CConnectionManager() = default;
void CConnectionManager::Start(const std::shared_ptr<IOrvelEntityClassroom>&) {}
void CConnectionManager::Stop() {}
