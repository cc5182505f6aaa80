// Keeps the addresses of the started classroom's absent members current: it
// resolves their computer names in passes, one student at a time, on its own
// queue thread, and saves the classroom when an address changed.
#pragma once

#include <memory>

class IOrvelClassroomManager;
class IOrvelEntityClassroom;

class CConnectionManager {
public:
    explicit CConnectionManager(const std::shared_ptr<IOrvelClassroomManager>& classroomManager);
    ~CConnectionManager();

    CConnectionManager(const CConnectionManager&) = delete;
    CConnectionManager& operator=(const CConnectionManager&) = delete;

    void Start(const std::shared_ptr<IOrvelEntityClassroom>& classroom);
    void Stop();
};
