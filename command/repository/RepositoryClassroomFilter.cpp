/*
 * Turns a filter value into one test of the classroom, on open enrollment or on connection, each
 * with its opposite.
 */
#include "command/repository/RepositoryClassroomFilter.h"

#include "command/repository/IOrvelClassroomManager.h"

namespace orvel::repository {

bool PassesClassroomFilter(const IOrvelEntityClassroom& classroom, int filter)
{
    switch (filter) {
    case eClassroomFilterOpenEnrollment: return classroom.IsOpenEnrollment();
    case eClassroomFilterNotOpenEnrollment: return !classroom.IsOpenEnrollment();
    case eClassroomFilterConnected: return classroom.IsConnected();
    case eClassroomFilterNotConnected: return !classroom.IsConnected();
    // A value outside the four cases filters nothing out.
    default: return true;
    }
}

}  // namespace orvel::repository
