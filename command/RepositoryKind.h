// Which classroom repository the command library builds: an argument of the
// library's export, passed on to CreateClassroomManager.
#pragma once

enum RepositoryKind : int {
    eRepositoryLocalFiles = 0,  // one file per classroom
    eRepositoryInMemory = 1,    // nothing survives the process
};
