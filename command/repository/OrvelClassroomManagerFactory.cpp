/*
 * Turns a kind number into a new, shared classroom repository; an unknown kind or a failed
 * construction gives an empty pointer, so the caller has to check the result.
 */
#include "command/repository/OrvelClassroomManagerFactory.h"

#include "command/RepositoryKind.h"
#include "command/repository/RepositoryLocalStorageManager.h"
#include "command/repository/RepositoryTransientManager.h"
#include "platform/log/OrvelLogger.h"

std::shared_ptr<IOrvelClassroomManager> CreateClassroomManager(int kind)
{
    try {
        switch (kind) {
        case eRepositoryLocalFiles: return std::make_shared<CRepositoryLocalStorageManager>();
        case eRepositoryInMemory: return std::make_shared<CRepositoryTransientManager>();
        default: return nullptr;
        }
    } ORVEL_CATCH_ALL(nullptr)
}
